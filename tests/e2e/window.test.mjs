// The real program under Xvfb: the window "main", its page, its size rules and its events.
import assert from "node:assert/strict";
import { test } from "node:test";

import { Environment, grabScreen, invoke, processAlive, waitFor } from "./lib/harness.mjs";

test("the window main opens 1120 by 760 with the embedded page rendered", async (t) => {
  const env = await Environment.start();
  t.after(() => env.stop());
  const session = await env.openSession();

  assert.equal(await session.url(), "marqen://localhost/index.html");
  assert.equal(await session.title(), "Marqen");
  const page = await session.execute(`
    const h1 = document.querySelector("#root h1");
    const r = h1 && h1.getBoundingClientRect();
    return { text: h1 && h1.textContent, label: window.__MARQEN__.label,
             h1: r && { x: r.x, y: r.y, width: r.width, height: r.height } };`);
  assert.equal(page.text, "Marqen");
  assert.equal(page.label, "main");

  const rect = await session.windowRect();
  assert.equal(rect.width, 1120);
  assert.equal(rect.height, 760);

  // What the X server shows: the window's area is painted by the page (not the bare root
  // window), and the heading's box holds the heading's glyphs over the page background. The
  // first frame may still be on its way, so look until it has come.
  const shown = await waitFor(
    async () => {
      const screen = await grabScreen(env.display);
      const root = screen.pixel(screen.width - 1, screen.height - 1);
      let painted = 0;
      let total = 0;
      for (let y = rect.y + 10; y < rect.y + rect.height - 10; y += 20) {
        for (let x = rect.x + 10; x < rect.x + rect.width - 10; x += 20) {
          total += 1;
          if (screen.pixel(x, y) !== root) painted += 1;
        }
      }
      const colours = new Set();
      for (let y = Math.ceil(page.h1.y); y < page.h1.y + page.h1.height; y += 1) {
        for (let x = Math.ceil(page.h1.x); x < page.h1.x + page.h1.width; x += 1) {
          colours.add(screen.pixel(rect.x + x, rect.y + y));
        }
      }
      const result = { painted: painted / total, colours: colours.size };
      return result.painted > 0.95 && result.colours > 2 ? result : undefined;
    },
    { timeout: 30_000, interval: 250, what: "the page to show on the screen" },
  );
  assert.ok(shown.painted > 0.95 && shown.colours > 2);
});

test("the window keeps its minimum size and tells its listeners of every resize", async (t) => {
  const env = await Environment.start();
  t.after(() => env.stop());
  const session = await env.openSession();

  // Two listeners of the window's resize event; the second is stopped before the resizes.
  const ids = await session.executeAsync(`
    const done = arguments[0];
    const bridge = window.__MARQEN__;
    window.__kept = [];
    window.__dropped = [];
    const target = { target: { kind: "Window", label: bridge.label } };
    Promise.all([
      bridge.listen(bridge.RESIZE_EVENT, (e) => window.__kept.push(e), target),
      bridge.listen(bridge.RESIZE_EVENT, (e) => window.__dropped.push(e), target),
    ]).then(async ([keep, drop]) => { await drop(); done(bridge.RESIZE_EVENT); }, (e) => done({ err: e }));`);
  assert.equal(ids, "marqen://resize");

  const small = await session.setWindowRect({ width: 400, height: 300 });
  assert.deepEqual([small.width, small.height], [880, 600]);
  const first = await waitFor(() => session.execute("return window.__kept.length >= 1 && window.__kept;"), {
    what: "a resize event",
  });
  assert.equal(first[0].event, "marqen://resize");
  assert.equal(typeof first[0].id, "number");
  assert.deepEqual(first[0].payload, { width: 880, height: 600 });

  const large = await session.setWindowRect({ width: 1000, height: 700 });
  assert.deepEqual([large.width, large.height], [1000, 700]);
  const events = await waitFor(() => session.execute("return window.__kept.length >= 2 && window.__kept;"), {
    what: "a second resize event",
  });
  assert.deepEqual(events[1].payload, { width: 1000, height: 700 });
  assert.deepEqual(await session.execute("return window.__dropped;"), []);
});

test("the close command ends the program, and localStorage survives the restart", async (t) => {
  const env = await Environment.start();
  t.after(() => env.stop());
  const first = await env.openSession();
  const pid = env.programPid();
  assert.equal(await first.execute("localStorage.setItem('marqen_onboarded_v1', '1'); return true;"), true);

  // Fire and forget: the answer goes out just before the window closes.
  await first.execute("window.__MARQEN__.invoke('plugin:window|close', { label: 'main' }); return true;");
  await waitFor(() => !processAlive(pid), { what: "the program to end" });
  await env.dropSession(first);

  const second = await env.openSession();
  assert.equal(await second.execute("return localStorage.getItem('marqen_onboarded_v1');"), "1");
  const reply = await invoke(second, "plugin:window|is_maximized", { label: "main" });
  assert.deepEqual(reply, { ok: false });
});
