// The folder prompt of "ask where to save" in the real window: GTK's folder chooser opens in
// the settings' folder. Accepting the chooser without picking anything chooses the folder it
// shows, so the job's folder tells where it opened.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { Environment, invoke, sqlite, waitFor } from "./lib/harness.mjs";
import { programWindow, x11 } from "./lib/page.mjs";
import { changeSettings, element } from "./lib/ui.mjs";

// The program's dialog once it is up: a visible window of its own other than the main one
// (GDK's 1x1 leader windows and the root window also answer to the program's pid).
function dialogWindow(env, pid, main) {
  let ids = [];
  try {
    ids = x11(env, "xdotool", "search", "--onlyvisible", "--pid", String(pid), "").split("\n").filter(Boolean);
  } catch {
    return undefined; // xdotool fails when nothing matches
  }
  return ids.find((id) => {
    if (id === main) return false;
    const info = x11(env, "xwininfo", "-id", id);
    const size = (name) => Number(info.match(new RegExp(`${name}: (\\d+)`))[1]);
    return !info.includes("(the root window)") && size("Width") > 1 && size("Height") > 1;
  });
}

test("with ask_when_download on, the folder chooser opens in the settings' folder", async (t) => {
  const env = await Environment.start();
  t.after(() => env.stop());
  const session = await env.openSession();
  // Before the terms are accepted the page may store the settings it loaded once (with the
  // system's theme); the gate shows when that is done, and only then are ours stored.
  await element(session, ".gate-card");
  // An empty folder: nothing in the chooser's list can be selected instead of it.
  const start = path.join(env.dir, "Tải về của tôi");
  await mkdir(start);
  await changeSettings(session, { folder: start, ask_when_download: true });
  const pid = env.programPid();
  const main = await programWindow(env);

  // The reply comes once the chooser has been answered.
  const reply = invoke(session, "download_video", {
    request: { url: "http://127.0.0.1:9/clip.mp4", title: "Clip", selection: "18" },
  });
  const dialog = await waitFor(() => dialogWindow(env, pid, main), { what: "the folder chooser" });
  x11(env, "xdotool", "windowfocus", "--sync", dialog);
  x11(env, "xdotool", "key", "--clearmodifiers", "Return");
  // A chooser that opened elsewhere (the recent files, with nothing to take) stays open.
  await waitFor(() => !dialogWindow(env, pid, main), { timeout: 20_000, what: "the chooser to take the folder it shows" });
  const answer = await reply;
  assert.ok("ok" in answer, JSON.stringify(answer));

  const db = path.join(env.dataDir, "marqen.sqlite3");
  const rows = JSON.parse(sqlite(db, `SELECT path FROM downloads WHERE id = '${answer.ok}';`));
  assert.deepEqual(rows, [{ path: start }]);
});
