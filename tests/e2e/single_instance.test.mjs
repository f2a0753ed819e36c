// One instance per user: a second start ends at once and silently; a killed first instance
// leaves nothing behind that blocks the next start.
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

// A runtime folder that every user may write in (XDG_RUNTIME_DIR=/tmp, say): someone else can
// plant the lock's file there before the program first starts. The lock goes to the data folder.
test("a lock file planted in a shared runtime folder does not keep the program out", async (t) => {
  const env = await Environment.start();
  t.after(() => env.stop());
  // Beside the test's own folder, so that another user can reach it.
  const shared = await mkdtemp(path.join(os.tmpdir(), "marqen-shared-"));
  await chmod(shared, 0o1777);
  let holder = null;
  // flock runs its command as a child that holds the lock too: the whole group ends.
  const endHolder = () => {
    if (!holder) return;
    try {
      process.kill(-holder.pid, "SIGKILL");
    } catch {
      // already gone
    }
    holder = null;
  };
  t.after(async () => {
    endHolder();
    await rm(shared, { recursive: true, force: true });
  });
  const planted = path.join(shared, "Local-MarqenDesktopSingleton.lock");
  const ownLock = path.join(env.dataDir, "lock", "Local-MarqenDesktopSingleton.lock");
  const victim = path.join(shared, "victim.txt");
  const nobody = process.getuid() === 0;

  const cases = [
    {
      what: "a link to a file of the user's",
      plant: async () => {
        await writeFile(victim, "keep");
        await symlink(victim, planted);
      },
      check: async () => {
        assert.ok(lstatSync(planted).isSymbolicLink());
        assert.equal(await readFile(victim, "utf8"), "keep");
      },
    },
    {
      what: "another user's file, open to all, which they hold locked",
      skip: !nobody && "needs root to act as another user",
      plant: async () => {
        // The other user makes the file (mode 0666) and keeps a lock on it.
        holder = spawn("setpriv", ["--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c",
          'umask 0; exec flock "$1" sleep 600', "sh", planted], { stdio: "ignore", detached: true });
        await waitFor(() => existsSync(planted) && flockHeld(planted), { what: "the other user's lock" });
        assert.equal(statSync(planted).uid, 65534);
      },
      check: async () => assert.equal(statSync(planted).uid, 65534),
    },
  ];
  for (const c of cases) {
    if (c.skip) {
      t.diagnostic(`not run: ${c.what} (${c.skip})`);
      continue;
    }
    await rm(planted, { force: true });
    await rm(env.dataDir, { recursive: true, force: true });
    await c.plant();
    const first = await startFirst(env, { XDG_RUNTIME_DIR: shared }, c.what);
    assert.ok(statSync(ownLock).isFile(), c.what);
    // Still one instance: a second start finds the lock in the data folder.
    const second = env.spawnProgram({ XDG_RUNTIME_DIR: shared });
    assert.deepEqual(await second.exited, { code: 0, signal: null }, c.what);
    assert.equal(second.err, "");
    await c.check();
    process.kill(-first.pid, "SIGKILL");
    await first.exited;
    endHolder();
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
