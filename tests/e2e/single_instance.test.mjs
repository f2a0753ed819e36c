// One instance per user: a second start ends at once and silently; a killed first instance
// leaves nothing behind that blocks the next start.
import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { Environment, invoke, pageBrand, waitFor } from "./lib/harness.mjs";

test("a second start exits 0 at once, prints nothing and touches no file while the first runs", async (t) => {
  const env = await Environment.start();
  t.after(() => env.stop());
  const session = await env.openSession();

  // The lock lives in the runtime folder; the second start gets a home of its own, so any
  // file it made would show there.
  const otherHome = path.join(env.dir, "second-home");
  await mkdir(otherHome);
  const second = env.spawnProgram({ HOME: otherHome, XDG_DATA_HOME: path.join(otherHome, "data") });
  const ended = await Promise.race([second.exited, new Promise((r) => setTimeout(() => r("still running"), 30_000))]);
  assert.deepEqual(ended, { code: 0, signal: null });
  assert.equal(second.out, "");
  assert.equal(second.err, "");
  assert.deepEqual(readdirSync(otherHome), []);

  // The first instance is as it was.
  assert.deepEqual(await invoke(session, "plugin:window|is_maximized", { label: "main" }), { ok: false });
});

test("after the first instance is killed with SIGKILL the next start succeeds", async (t) => {
  const env = await Environment.start();
  t.after(() => env.stop());

  const first = env.spawnProgram();
  // The web view's folder is made after the lock is taken.
  await waitFor(() => existsSync(path.join(env.dataDir, "webview")), { what: "the first instance to start" });
  process.kill(first.pid, "SIGKILL");
  assert.deepEqual(await first.exited, { code: null, signal: "SIGKILL" });

  const session = await env.openSession();
  assert.equal(await pageBrand(session), "Marqen");
});
