// The page's content-security policy as WebKit enforces it, and the rule that the web view
// never leaves the app's own origin.
import assert from "node:assert/strict";
import { test } from "node:test";

import { Environment, invoke, pageBrand, startRecordingServer } from "./lib/harness.mjs";

test("WebKit enforces the page policy: no inline script, no plain-http image", async (t) => {
  const env = await Environment.start();
  const server = await startRecordingServer();
  t.after(async () => {
    await env.stop();
    await server.close();
  });
  const session = await env.openSession();
  // The page's own module script runs: its digest is in the policy.
  assert.equal(await pageBrand(session), "Marqen");

  // The policy travels as a response header of the page, with the module script's digest.
  const header = await session.executeAsync(`
    const done = arguments[0];
    fetch("/index.html").then((r) => done(r.headers.get("content-security-policy")), (e) => done("failed: " + e));`);
  assert.match(header, /^default-src 'self'; script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='; style-src 'self' 'unsafe-inline'; /);
  assert.match(header, /; img-src [^;]*https:; /);
  assert.match(header, /; object-src 'none'; frame-src 'none'; base-uri 'self'; form-action 'none'$/);

  const inline = await session.executeAsync(`
    const done = arguments[0];
    const violations = [];
    document.addEventListener("securitypolicyviolation", (e) => violations.push(e.effectiveDirective));
    const script = document.createElement("script");
    script.textContent = "window.__inlineRan = true;";
    document.body.appendChild(script);
    // The violation event is queued; wait for it (the runner's time-out bounds the wait).
    const check = () => violations.length ? done({ ran: window.__inlineRan === true, violations }) : setTimeout(check, 50);
    check();`);
  assert.equal(inline.ran, false);
  assert.ok(inline.violations.includes("script-src-elem") || inline.violations.includes("script-src"), String(inline.violations));

  const image = await session.executeAsync(
    `const [src, done] = arguments;
     const img = new Image();
     img.onload = () => done("loaded");
     img.onerror = () => done("refused");
     img.src = src;`,
    [`${server.origin}/pixel.png`],
  );
  assert.equal(image, "refused");
  assert.deepEqual(server.requests, []);
});

test("the view never leaves the app's origin: navigations, new windows and frames are refused", async (t) => {
  const env = await Environment.start();
  const server = await startRecordingServer();
  t.after(async () => {
    await env.stop();
    await server.close();
  });
  const session = await env.openSession();
  assert.equal(await pageBrand(session), "Marqen");

  const opened = await session.execute(
    `const [origin] = arguments;
     const link = document.createElement("a");
     link.href = origin + "/link";
     document.body.appendChild(link);
     link.click();
     const frame = document.createElement("iframe");
     frame.src = origin + "/frame";
     document.body.appendChild(frame);
     return window.open(origin + "/popup") === null;`,
    [server.origin],
  );
  assert.equal(opened, true);
  await session.execute("location.href = arguments[0] + '/navigate'; return true;", [server.origin]);

  // The shell decides each navigation in the order the page asked, before it answers a later
  // bridge call: once the call is answered, the same document is still there and no request
  // has gone out.
  assert.deepEqual(await invoke(session, "plugin:window|is_maximized"), { ok: false });
  assert.equal(await session.url(), "marqen://localhost/index.html");
  assert.equal(await pageBrand(session), "Marqen");
  assert.deepEqual(server.requests, []);
});
