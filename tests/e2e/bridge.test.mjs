// The page's bridge to the shell: which calls are refused, which are not found, and the shell
// commands that answer.
import assert from "node:assert/strict";
import { test } from "node:test";

import { Environment, invoke } from "./lib/harness.mjs";

test("commands outside the grant are refused and unknown ones are not found", async (t) => {
  const env = await Environment.start();
  t.after(() => env.stop());
  const session = await env.openSession();

  const cases = [
    // No dialog or shell-plugin command is reachable from the page.
    ["plugin:dialog|open", {}, { err: "plugin:dialog|open not allowed: the command is not granted to this window" }],
    ["plugin:dialog|save", {}, { err: "plugin:dialog|save not allowed: the command is not granted to this window" }],
    ["plugin:shell|open", { path: "https://example.com" },
      { err: "plugin:shell|open not allowed: the command is not granted to this window" }],
    ["plugin:shell|spawn", {}, { err: "plugin:shell|spawn not allowed: the command is not granted to this window" }],
    ["plugin:window|set_title", { title: "x" },
      { err: "plugin:window|set_title not allowed: the command is not granted to this window" }],
    // A program command the core does not know, and a granted shell command this shell lacks.
    ["no_such_command", {}, { err: "command no_such_command not found" }],
    ["plugin:app|version", {}, { err: "command plugin:app|version not found" }],
    // Window commands name the calling window or none.
    ["plugin:window|is_maximized", { label: "main" }, { ok: false }],
    ["plugin:window|is_maximized", {}, { ok: false }],
    ["plugin:window|minimize", { label: "other" }, { err: 'window "other" not found' }],
    ["plugin:event|listen", { event: "download-progress", target: { kind: "Any" } },
      { err: "invalid args `handler` for command `plugin:event|listen`: missing required key handler" }],
    ["plugin:event|listen", { event: "bad name", target: { kind: "Any" }, handler: 1 },
      { err: "invalid args `event` for command `plugin:event|listen`: event names may only hold letters, digits and the characters -, /, : and _" }],
    ["plugin:event|unlisten", { event: "download-progress", eventId: 999 }, { ok: null }],
  ];
  for (const [cmd, args, expected] of cases) {
    assert.deepEqual(await invoke(session, cmd, args), expected, cmd);
  }

  // The bridge turns a malformed call into a rejection with text, never a hang.
  const malformed = await session.executeAsync(`
    const done = arguments[0];
    window.__MARQEN__.invoke("get_settings", [1, 2]).then((ok) => done({ ok }), (err) => done({ err }));`);
  assert.deepEqual(malformed, { err: "invalid page message: the arguments of get_settings must be an object" });
  const raw = await session.executeAsync(`
    const done = arguments[0];
    window.webkit.messageHandlers.marqen.postMessage(42).then((ok) => done({ ok }), (err) => done({ err: String(err) }));`);
  assert.deepEqual(JSON.parse(raw.ok), { ok: false, error: "invalid page message: expected text" });
});

test("listen answers listener ids and the clipboard read answers the clipboard's text", async (t) => {
  const env = await Environment.start();
  t.after(() => env.stop());
  const session = await env.openSession();

  const ids = await session.executeAsync(`
    const done = arguments[0];
    const bridge = window.__MARQEN__;
    const handler = bridge.transformCallback(() => {});
    Promise.all([
      bridge.invoke("plugin:event|listen", { event: "download-progress", target: { kind: "Any" }, handler }),
      bridge.invoke("plugin:event|listen", { event: "ffmpeg-progress", target: { kind: "Any" }, handler }),
    ]).then(done, (e) => done({ err: e }));`);
  assert.equal(ids.length, 2);
  assert.ok(ids.every(Number.isInteger));
  assert.notEqual(ids[0], ids[1]);

  assert.deepEqual(await invoke(session, "plugin:clipboard-manager|read_text"), { err: "the clipboard holds no text" });
  // Copy a link from a text field with the keyboard, as a user would.
  await session.execute(`
    const field = document.createElement("textarea");
    field.value = "https://example.test/watch?v=1";
    document.body.appendChild(field);
    field.focus();
    field.select();
    return true;`);
  await session.command("POST", "/actions", {
    actions: [{ type: "key", id: "keyboard", actions: [
      { type: "keyDown", value: "\uE009" }, { type: "keyDown", value: "c" },
      { type: "keyUp", value: "c" }, { type: "keyUp", value: "\uE009" },
    ] }],
  });
  assert.deepEqual(await invoke(session, "plugin:clipboard-manager|read_text"), { ok: "https://example.test/watch?v=1" });
});
