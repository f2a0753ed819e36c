// Fatal start-up failures: a message on standard error and a non-zero exit, at once.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { Environment } from "./lib/harness.mjs";

async function ended(child) {
  return Promise.race([child.exited, new Promise((r) => setTimeout(() => r("still running"), 60_000))]);
}

test("start-up failures end the program with a message and a non-zero status", async (t) => {
  const env = await Environment.start();
  t.after(() => env.stop());

  const noDisplay = env.spawnProgram({ DISPLAY: "", WAYLAND_DISPLAY: "" });
  const a = await ended(noDisplay);
  assert.equal(a.signal, null);
  assert.notEqual(a.code, 0);
  assert.match(noDisplay.err, /^failed to run Marqen desktop: ShellError\("cannot open the display"\)$/m);

  // The data folder cannot be made: its parent is a file.
  const blocked = path.join(env.dir, "not-a-folder");
  await writeFile(blocked, "");
  const noData = env.spawnProgram({ XDG_DATA_HOME: blocked });
  const b = await ended(noData);
  assert.equal(b.signal, null);
  assert.notEqual(b.code, 0);
  assert.match(noData.err, /^failed to run Marqen desktop: ShellError\("cannot create .*not-a-folder\/com\.marqen\.desktop\/webview\/data: Not a directory"\)$/m);

  // The setup hook fails after the window exists: the history database cannot be opened.
  await mkdir(path.join(env.dataDir, "marqen.sqlite3"), { recursive: true });
  const badDatabase = env.spawnProgram();
  const c = await ended(badDatabase);
  assert.equal(c.signal, null);
  assert.notEqual(c.code, 0);
  assert.match(badDatabase.err, /^Marqen could not start: Lỗi lưu trữ cục bộ: .+$/m);
});
