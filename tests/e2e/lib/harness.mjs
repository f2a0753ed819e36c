// The world a test of the real window runs in: its own X display (Xvfb), its own session bus,
// a private home, data and runtime folder, and WebKitWebDriver on a free local port that starts
// the real program. Everything is torn down by stop(), whatever state the test left it in.
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import { readdirSync, readFileSync } from "node:fs";
import { chmod, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { driverStatus, Session } from "./webdriver.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
export const buildDir = process.env.MARQEN_BUILD_DIR ?? path.join(root, "build/test");
export const binary = path.join(buildDir, "marqen");

// A setting the build gave both the core and the page (cmake/Frontend.cmake writes them).
export function buildSetting(name) {
  const line = readFileSync(path.join(buildDir, "frontend-settings.txt"), "utf8")
    .split("\n")
    .find((l) => l.startsWith(`${name}=`));
  if (line === undefined) throw new Error(`${name} is not a setting of the build in ${buildDir}`);
  return line.slice(name.length + 1);
}

// One statement against a database file of the program, with the sqlite3 shell; its rows as
// JSON text ("" for none).
export function sqlite(db, sql) {
  return execFileSync("sqlite3", ["-batch", "-json", "-cmd", ".timeout 5000", db, sql]).toString().trim();
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `probe` until it returns a value other than undefined/false, or fails after `timeout`
// naming `what`. A check under way at the deadline gets a few seconds more to answer (a command
// to a loaded machine), but one that gets no answer (a command the driver sits on) does not hold
// the wait any longer.
const LATE = Symbol("late");
const LAST_CHECK_GRACE_MS = 10_000;

export async function waitFor(probe, { timeout = 60_000, interval = 100, what = "condition" } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    let timer;
    const outcome = await Promise.race([
      Promise.resolve().then(probe).then((value) => ({ value }), (error) => ({ error })),
      new Promise((resolve) => (timer = setTimeout(resolve, Math.max(0, deadline - Date.now()) + LAST_CHECK_GRACE_MS, LATE))),
    ]);
    clearTimeout(timer);
    if (outcome === LATE) {
      throw new Error(`timed out waiting for ${what}: its last check got no answer${lastError ? ` (before: ${lastError.message})` : ""}`);
    }
    if (outcome.error) lastError = outcome.error;
    else if (outcome.value !== undefined && outcome.value !== false) return outcome.value;
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ""}`);
    }
    await sleep(interval);
  }
}

// For a command sent without waiting for its answer (a press that hides or closes the window,
// which the driver may answer only later or never): waits for `wait`, but fails at once with
// the command's error should the command fail first.
export function unlessFails(command, wait) {
  return Promise.race([wait, command.then(() => wait)]);
}

// Waits at most `timeout` for a command sent earlier to be answered, naming `what` otherwise.
export async function answerWithin(command, { timeout = 30_000, what }) {
  let timer;
  try {
    const outcome = await Promise.race([command, new Promise((resolve) => (timer = setTimeout(resolve, timeout, LATE)))]);
    if (outcome === LATE) throw new Error(`timed out waiting for ${what}`);
    return outcome;
  } finally {
    clearTimeout(timer);
  }
}

export async function freePort() {
  const server = net.createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  server.close();
  await once(server, "close");
  return port;
}

// A child in a process group of its own, so that everything it starts ends with it.
function spawnGroup(command, args, options) {
  return spawn(command, args, { detached: true, ...options });
}

// The group outlives its leader while any member lives (a killed program's web processes).
export function killGroup(child, signal = "SIGKILL") {
  if (!child) return;
  try {
    process.kill(-child.pid, signal);
  } catch {
    // already gone
  }
}

async function startXvfb() {
  // -displayfd: the server picks a free display and writes its number to fd 3 once ready.
  const child = spawnGroup("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x900x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  let log = "";
  child.stderr.on("data", (d) => (log += d));
  const display = await new Promise((resolve, reject) => {
    let text = "";
    child.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve(`:${text.trim()}`);
    });
    child.on("exit", (code) => reject(new Error(`Xvfb ended (${code}): ${log}`)));
  });
  return { child, display };
}

async function startSessionBus(env) {
  const child = spawnGroup("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    env,
    stdio: ["ignore", "pipe", "ignore"],
  });
  const address = await new Promise((resolve, reject) => {
    let text = "";
    child.stdout.on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve(text.trim());
    });
    child.on("exit", (code) => reject(new Error(`dbus-daemon ended (${code})`)));
  });
  return { child, address };
}

export class Environment {
  constructor() {
    this.children = [];
    this.sessions = [];
  }

  static async start() {
    const e = new Environment();
    try {
      await e.#init();
    } catch (error) {
      await e.stop();
      throw error;
    }
    return e;
  }

  async #init() {
    this.dir = await mkdtemp(path.join(os.tmpdir(), "marqen-e2e-"));
    this.home = path.join(this.dir, "home");
    this.dataHome = path.join(this.home, ".local/share");
    this.runtimeDir = path.join(this.dir, "runtime");
    this.downloads = path.join(this.home, "Downloads");
    for (const d of [this.home, this.dataHome, this.runtimeDir, this.downloads]) await mkdir(d, { recursive: true });
    await chmod(this.runtimeDir, 0o700);
    this.dataDir = path.join(this.dataHome, "com.marqen.desktop");

    const xvfb = await startXvfb();
    this.children.push(xvfb.child);
    this.display = xvfb.display;

    const base = {
      PATH: process.env.PATH,
      LANG: "C.UTF-8",
      HOME: this.home,
      XDG_DATA_HOME: this.dataHome,
      XDG_CONFIG_HOME: path.join(this.home, ".config"),
      XDG_CACHE_HOME: path.join(this.home, ".cache"),
      XDG_RUNTIME_DIR: this.runtimeDir,
      XDG_DOWNLOAD_DIR: this.downloads,
      DISPLAY: this.display,
      // No accessibility bus: it would outlive the test.
      NO_AT_BRIDGE: "1",
      GTK_A11Y: "none",
    };
    const bus = await startSessionBus(base);
    this.children.push(bus.child);
    this.env = { ...base, DBUS_SESSION_BUS_ADDRESS: bus.address };
  }

  // Puts a stand-in for the desktop's opener first on the program's PATH, so that nothing opens
  // a real browser or file manager; it writes each address or path it is given, one a line, to
  // the file it answers. Call it before the first session starts the program.
  async recordOpener() {
    const bin = path.join(this.dir, "opener-bin");
    const log = path.join(this.dir, "opened.txt");
    await mkdir(bin, { recursive: true });
    await writeFile(path.join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${log}'\n`, { mode: 0o755 });
    this.env.PATH = `${bin}:${this.env.PATH}`;
    return log;
  }

  // WebKitWebDriver on a free port; it starts the program for each new session.
  async startDriver() {
    const port = await freePort();
    const child = spawnGroup("WebKitWebDriver", [`--port=${port}`], {
      env: this.env,
      stdio: ["ignore", "ignore", "pipe"],
    });
    this.driverLog = "";
    child.stderr.on("data", (d) => (this.driverLog += d));
    this.children.push(child);
    this.driver = child;
    this.driverBase = `http://127.0.0.1:${port}`;
    await waitFor(() => driverStatus(this.driverBase).then((s) => s && s.ready !== false), {
      timeout: 30_000,
      what: "WebKitWebDriver",
    });
  }

  // The last lines that the driver and the programs it started wrote to standard error, for a
  // failure's message.
  programLog(lines = 40) {
    const text = (this.driverLog ?? "").trimEnd();
    return text === "" ? "(nothing on standard error)" : text.split("\n").slice(-lines).join("\n");
  }

  // A WebDriver session on the real program: the window "main" with its page loaded.
  async openSession() {
    if (!this.driver) await this.startDriver();
    const session = await Session.create(this.driverBase, {
      "webkitgtk:browserOptions": { binary, args: [] },
    });
    this.sessions.push(session);
    await session.setTimeouts({ script: 60_000 });
    await waitFor(() => session.execute("return document.readyState === 'complete' && !!window.__MARQEN__;"), {
      what: "the page to load",
    });
    return session;
  }

  async closeSession(session) {
    this.sessions = this.sessions.filter((s) => s !== session);
    await session.delete();
  }

  // Forgets a session whose program has ended by itself (its window was closed).
  async dropSession(session) {
    this.sessions = this.sessions.filter((s) => s !== session);
    await session.delete().catch(() => {});
  }

  // The program that WebKitWebDriver started for the current session.
  programPid() {
    const pids = childProcesses(this.driver.pid, "marqen");
    if (pids.length !== 1) throw new Error(`expected one running program, found ${pids.length}`);
    return pids[0];
  }

  // Starts the program itself, outside WebDriver, with the same folders (or some changed).
  spawnProgram(envChanges = {}) {
    const child = spawnGroup(binary, [], { env: { ...this.env, ...envChanges }, stdio: ["ignore", "pipe", "pipe"] });
    child.out = "";
    child.err = "";
    child.stdout.on("data", (d) => (child.out += d));
    child.stderr.on("data", (d) => (child.err += d));
    child.exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
    this.children.push(child);
    return child;
  }

  async stop() {
    for (const s of this.sessions) {
      await Promise.race([s.delete().catch(() => {}), sleep(10_000)]);
    }
    this.sessions = [];
    for (const child of this.children.reverse()) killGroup(child);
    this.children = [];
    if (this.dir) await rm(this.dir, { recursive: true, force: true });
  }
}

// The pids of a process's living children whose command name is `name` (from /proc).
export function childProcesses(parentPid, name) {
  const out = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, "utf8");
    } catch {
      continue;
    }
    // pid (comm) state ppid ...
    const close = stat.lastIndexOf(")");
    const comm = stat.slice(stat.indexOf("(") + 1, close);
    const [state, ppid] = stat.slice(close + 2).split(" ");
    if (Number(ppid) === parentPid && comm === name && state !== "Z") out.push(Number(entry));
  }
  return out;
}

export function processAlive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) !== "Z";
  } catch {
    return false;
  }
}

// A plain-http server on 127.0.0.1 that records every request it gets.
export async function startRecordingServer() {
  const { createServer } = await import("node:http");
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(req.url);
    res.writeHead(200, { "content-type": "image/png" });
    res.end();
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  return {
    requests,
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Calls a command through the page's bridge: { ok: reply } or { err: error value }.
export function invoke(session, cmd, args = {}) {
  return session.executeAsync(
    `const [cmd, args, done] = arguments;
     window.__MARQEN__.invoke(cmd, args).then((ok) => done({ ok }), (err) => done({ err }));`,
    [cmd, args],
  );
}

// One frame of the whole X screen as RGB bytes (Xvfb's screen is 1280x900).
export async function grabScreen(display, width = 1280, height = 900) {
  const child = spawn(
    "ffmpeg",
    ["-loglevel", "error", "-f", "x11grab", "-video_size", `${width}x${height}`, "-i", display, "-frames:v", "1",
     "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
    { stdio: ["ignore", "pipe", "pipe"] },
  );
  const chunks = [];
  let err = "";
  child.stdout.on("data", (d) => chunks.push(d));
  child.stderr.on("data", (d) => (err += d));
  const [code] = await once(child, "exit");
  if (code !== 0) throw new Error(`ffmpeg x11grab failed: ${err}`);
  const data = Buffer.concat(chunks);
  return {
    width,
    height,
    pixel(x, y) {
      const i = (y * width + x) * 3;
      return (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    },
  };
}

// Once React has run, every screen of the page (loading, gates, main view) shows its title
// bar with the product name.
export const BRAND_SELECTOR = "#root header.titlebar .titlebar-brand b";
export function pageBrand(session) {
  return waitFor(
    () => session.execute("const b = document.querySelector(arguments[0]); return b ? b.textContent : false;", [BRAND_SELECTOR]),
    { what: "the page to render" },
  );
}
