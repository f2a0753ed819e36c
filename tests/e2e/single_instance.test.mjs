// One instance per user and data folder: a second start ends at once and silently, whatever its
// environment names as the runtime folder; a killed first instance leaves nothing behind that
// blocks the next start; a lock folder or file left too open is mended, not given up.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, lstatSync, readdirSync, statSync } from "node:fs";
import { chmod, mkdir, mkdtemp, readFile, rm, symlink, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";

import { Environment, invoke, killGroup, pageBrand, waitFor } from "./lib/harness.mjs";

test("a second start exits 0 at once, prints nothing and touches no file while the first runs", async (t) => {
  const env = await Environment.start();
  t.after(() => env.stop());
  const session = await env.openSession();

  // The lock is the data folder's: the second start on the same folders meets it, and leaves
  // the lock folder and its file as they were.
  const lockDir = path.join(env.dataDir, "lock");
  const lockFile = path.join(lockDir, "Local-MarqenDesktopSingleton.lock");
  const before = { names: readdirSync(lockDir), file: lockStat(lockFile) };
  const second = env.spawnProgram();
  assert.deepEqual(await endsWithin(second, 30_000), { code: 0, signal: null });
  assert.equal(second.out, "");
  assert.equal(second.err, "");
  assert.deepEqual({ names: readdirSync(lockDir), file: lockStat(lockFile) }, before);

  // The first instance is as it was.
  assert.deepEqual(await invoke(session, "plugin:window|is_maximized", { label: "main" }), { ok: false });
});

// What tells the file apart from any other and from itself after a change.
function lockStat(file) {
  const s = statSync(file, { bigint: true });
  return { ino: s.ino, mode: s.mode, mtime: s.mtimeNs, ctime: s.ctimeNs };
}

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

// Two starts of one user on one data folder from two environments (a desktop launcher that sets
// XDG_RUNTIME_DIR, a shell that does not; or a runtime folder open to all, where anyone may
// plant a file under the lock's name): one instance runs.
test("whatever XDG_RUNTIME_DIR says, one instance runs on one data folder", async (t) => {
  const env = await Environment.start();
  t.after(() => env.stop());
  // Beside the test's own folder, like /tmp.
  const shared = await mkdtemp(path.join(os.tmpdir(), "marqen-shared-"));
  t.after(() => rm(shared, { recursive: true, force: true }));
  await chmod(shared, 0o1777);
  const victim = path.join(shared, "victim.txt");
  await writeFile(victim, "keep");
  await symlink(victim, path.join(shared, "Local-MarqenDesktopSingleton.lock"));
  const sharedNames = readdirSync(shared).sort();
  const ownLock = path.join(env.dataDir, "lock", "Local-MarqenDesktopSingleton.lock");
  const privateRuntime = { XDG_RUNTIME_DIR: env.runtimeDir };
  const noRuntime = { XDG_RUNTIME_DIR: undefined };
  const sharedRuntime = { XDG_RUNTIME_DIR: shared };

  const cases = [
    { what: "a private runtime folder, then none", first: privateRuntime, second: noRuntime },
    { what: "no runtime folder, then a private one", first: noRuntime, second: privateRuntime },
    { what: "a runtime folder open to all with a planted link, then a private one", first: sharedRuntime, second: privateRuntime },
    { what: "a private runtime folder, then one open to all", first: privateRuntime, second: sharedRuntime },
  ];
  for (const c of cases) {
    await rm(env.dataDir, { recursive: true, force: true });
    const first = await startFirst(env, c.first, c.what);
    assert.ok(statSync(ownLock).isFile(), c.what);
    const second = env.spawnProgram(c.second);
    assert.deepEqual(await endsWithin(second, 30_000), { code: 0, signal: null }, c.what);
    assert.equal(second.err, "", c.what);
    killGroup(first);
    await first.exited;
    // Nothing of the lock in either runtime folder.
    assert.ok(!existsSync(path.join(env.runtimeDir, "Local-MarqenDesktopSingleton.lock")), c.what);
    assert.ok(isLink(path.join(shared, "Local-MarqenDesktopSingleton.lock")), c.what);
    assert.ok(readdirSync(shared).every((name) => sharedNames.includes(name) || !name.includes("Marqen")), c.what);
    assert.equal(await readFile(victim, "utf8"), "keep", c.what);
  }
});

// A lock left too open by an earlier start (or by the user's own hand) is mended, and the start
// runs as the one instance: the folder 0700, the file 0600; a lock folder that is a link to a
// folder open to all is replaced by a folder of the data folder's own, and nothing is made in
// the link's target.
test("a lock folder or file left too open is mended, and a second start still exits 0", async (t) => {
  const env = await Environment.start();
  t.after(() => env.stop());
  const lockDir = path.join(env.dataDir, "lock");
  const lockFile = path.join(lockDir, "Local-MarqenDesktopSingleton.lock");
  const openToAll = path.join(env.dir, "open-to-all");
  const cases = [
    {
      what: "a lock file 0644 in a lock folder 0777",
      plant: async () => {
        await mkdir(lockDir, { recursive: true });
        await chmod(lockDir, 0o777);
        await writeFile(lockFile, "");
        await chmod(lockFile, 0o644);
      },
    },
    {
      what: "a lock folder that is a link to a folder open to all",
      plant: async () => {
        await mkdir(env.dataDir, { recursive: true });
        await mkdir(openToAll, { recursive: true });
        await chmod(openToAll, 0o777);
        await symlink(openToAll, lockDir);
      },
    },
  ];
  for (const c of cases) {
    await rm(env.dataDir, { recursive: true, force: true });
    await rm(openToAll, { recursive: true, force: true });
    await c.plant();
    // The first as from a shell, without a runtime folder; the second as from the desktop.
    const first = await startFirst(env, { XDG_RUNTIME_DIR: undefined }, c.what);
    assert.doesNotMatch(first.err, /single-instance/, c.what);
    assert.ok(lstatSync(lockDir).isDirectory(), c.what);
    assert.equal(lstatSync(lockDir).mode & 0o7777, 0o700, c.what);
    assert.equal(lstatSync(lockFile).mode & 0o7777, 0o600, c.what);
    const second = env.spawnProgram();
    assert.deepEqual(await endsWithin(second, 30_000), { code: 0, signal: null }, c.what);
    assert.equal(second.err, "", c.what);
    if (existsSync(openToAll)) assert.deepEqual(readdirSync(openToAll), [], c.what);
    killGroup(first);
    await first.exited;
  }
});

// Whether a lock is held on `file` (flock -n fails at once when it is).
function flockHeld(file) {
  try {
    execFileSync("flock", ["-n", file, "true"]);
    return false;
  } catch {
    return true;
  }
}

// Without a runtime folder the lock is taken in the user's own folder inside the data folder,
// never in /tmp, where anyone can plant a file under its old name (and remove it again once the
// first start has gone elsewhere, so that a next start would take the /tmp name).
test("without XDG_RUNTIME_DIR a second start exits 0 while the first runs, whatever lies at the old /tmp name", async (t) => {
  const oldName = path.join("/tmp", `Local-MarqenDesktopSingleton-${process.getuid()}.lock`);
  if (existsSync(oldName) || isLink(oldName)) {
    // The name belongs to the whole machine: what is there is not this test's to move.
    t.skip(`${oldName} is there already`);
    return;
  }
  const env = await Environment.start();
  let holder = null;
  const endHolder = () => {
    if (holder) killGroup(holder);
    holder = null;
  };
  t.after(async () => {
    endHolder();
    await rm(oldName, { force: true });
    await env.stop();
  });
  const ownLock = path.join(env.dataDir, "lock", "Local-MarqenDesktopSingleton.lock");
  const noRuntime = { XDG_RUNTIME_DIR: undefined };
  const victim = path.join(env.dir, "victim.txt");

  const cases = [
    { what: "nothing there", plant: async () => {}, afterFirst: async () => assert.ok(!isLink(oldName) && !existsSync(oldName)) },
    {
      what: "a link, removed once the first start runs",
      plant: async () => {
        await writeFile(victim, "keep");
        await symlink(victim, oldName);
      },
      afterFirst: async () => {
        await rm(oldName, { force: true });
        assert.equal(await readFile(victim, "utf8"), "keep");
      },
    },
    {
      what: "a file of the user's alone, held locked by another process",
      plant: async () => {
        await writeFile(oldName, "", { mode: 0o600 });
        holder = spawn("flock", [oldName, "sleep", "600"], { stdio: "ignore", detached: true });
        await waitFor(() => flockHeld(oldName), { what: "the planted lock" });
      },
      afterFirst: async () => assert.ok(flockHeld(oldName)),
    },
  ];
  for (const c of cases) {
    await rm(env.dataDir, { recursive: true, force: true });
    await c.plant();
    const first = await startFirst(env, noRuntime, c.what);
    await c.afterFirst();
    assert.ok(statSync(ownLock).isFile(), c.what);
    const second = env.spawnProgram(noRuntime);
    assert.deepEqual(await endsWithin(second, 30_000), { code: 0, signal: null }, c.what);
    assert.equal(second.err, "", c.what);
    killGroup(first);
    await first.exited;
    endHolder();
    await rm(oldName, { force: true });
  }
});

// Starts the program and waits until it runs (the web view's folder is made after the lock is
// taken); a start that ends instead fails the test.
async function startFirst(env, envChanges, what) {
  const first = env.spawnProgram(envChanges);
  let firstEnd = null;
  first.exited.then((e) => (firstEnd = e));
  await waitFor(
    () => {
      if (firstEnd) throw new Error(`the first start ended: ${JSON.stringify(firstEnd)} ${first.err}`);
      return existsSync(path.join(env.dataDir, "webview"));
    },
    { what: `the first instance to start (${what})` },
  );
  return first;
}

// How the program ended, or "still running" after `ms`.
function endsWithin(child, ms) {
  let timer;
  const late = new Promise((resolve) => (timer = setTimeout(resolve, ms, "still running")));
  return Promise.race([child.exited, late]).finally(() => clearTimeout(timer));
}

function isLink(file) {
  try {
    return lstatSync(file).isSymbolicLink();
  } catch {
    return false;
  }
}
