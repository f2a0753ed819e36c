// How long the window takes to answer while a batch finishes, with a long history and without
// one, measured inside the real window (the test build under Xvfb, driven by WebKitWebDriver as
// the window tests drive it). Run by hand, not by the tests:
//
//   node tests/e2e/history_load.bench.mjs [rounds]     (MARQEN_BUILD_DIR: build/test)
//
// A case is one program with a history of 0 or 100,000 rows (bench/history_rows.sql, written
// while the program is stopped, so that it starts with them) and the history page or the home
// page open. While a batch of 100 small files runs at a concurrency of 10 from a local media
// server, the page sends a bare command (get_settings) through its bridge every 100 ms and times
// each answer (performance.now(), whole milliseconds in WebKit), until every job of the batch
// has sent its final event. It also times the start with that history: from the driver's
// request for a new session to the first answer of a bare command once the main view shows.
// Each round runs every case once, in turn, so that a busy moment of the machine falls on all
// of them alike; the figures pool the answers of every round.
import { execFileSync } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { Environment, invoke, processAlive, waitFor } from "./lib/harness.mjs";
import { MediaServer } from "./lib/media_server.mjs";
import { changeSettings, element, openMainView, openTab } from "./lib/ui.mjs";

const rounds = Number(process.argv[2] ?? 3);
if (!Number.isInteger(rounds) || rounds < 1) {
  console.error("usage: node tests/e2e/history_load.bench.mjs [rounds]");
  process.exit(2);
}
const LONG_HISTORY = 100_000;
const BATCH_SIZE = 100;
const CONCURRENCY = 10;
const PROBE_MS = 100;
const ROWS_SQL = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../bench/history_rows.sql");
// The goals: p95 with the long history within this many times the p95 without one.
const GOALS = { history: 2, home: 1.5 };

const CASES = ["history", "home"].flatMap((page) => [0, LONG_HISTORY].map((rows) => ({ page, rows })));
const caseName = ({ page, rows }) => `${page} page, ${rows.toLocaleString("en")} rows`;

function fillHistory(db, rows) {
  execFileSync("sqlite3", ["-batch", db], { input: `.timeout 5000\n.parameter set @rows ${rows}\n.read ${ROWS_SQL}\n` });
}

async function bareRoundTrip(session) {
  const reply = await invoke(session, "get_settings");
  if (!("ok" in reply)) throw new Error(`get_settings failed: ${reply.err}`);
}

// Starts the batch from the page and, once its ids are known, times a bare command every
// PROBE_MS, each call on its own, so that a stall shows in every call that waits through it;
// counts the final events of the batch's jobs (those that come before the batch's answer too).
const START_BATCH_AND_PROBE = `
  const [request, every, done] = arguments;
  const bridge = window.__MARQEN__;
  const ended = new Set();
  const probe = (window.__marqenProbe = { times: [], failures: 0, left: null });
  let waiting = null;
  const count = () => {
    if (waiting === null) return;
    probe.left = [...waiting].filter((id) => !ended.has(id)).length;
    if (probe.left === 0) clearInterval(probe.timer);
  };
  bridge.listen("download-progress", ({ payload: p }) => {
    if (!["completed", "failed", "cancelled"].includes(p.status)) return;
    ended.add(p.id);
    count();
  })
    .then(() => bridge.invoke("download_batch", { request }))
    .then((result) => {
      waiting = new Set(result.item_ids);
      probe.timer = setInterval(() => {
        const start = performance.now();
        bridge.invoke("get_settings", {}).then(() => probe.times.push(performance.now() - start), () => (probe.failures += 1));
      }, every);
      count();
      done(result.item_ids.length);
    })
    .catch((err) => done(String(err)));`;

async function runCase(server, { page, rows }, tag) {
  const env = await Environment.start();
  try {
    let session = await openMainView(env);
    await changeSettings(session, { concurrency: CONCURRENCY });
    const pid = env.programPid();
    await env.closeSession(session);
    await waitFor(() => !processAlive(pid), { what: "the program to end" });
    if (rows > 0) fillHistory(path.join(env.dataDir, "marqen.sqlite3"), rows);

    const start = process.hrtime.bigint();
    session = await env.openSession();
    await element(session, "nav.top-tabs");
    await bareRoundTrip(session);
    const startMs = Number(process.hrtime.bigint() - start) / 1e6;

    if (page === "history") {
      await openTab(session, "History");
      await element(session, rows > 0 ? ".history-list .hist-item" : ".empty-state");
    }
    const items = Array.from({ length: BATCH_SIZE }, (_, i) => ({
      url: server.page(`${tag}-${i}`, `Marqen Bench Clip ${tag} ${i}`),
      title: `Marqen Bench Clip ${tag} ${i}`,
    }));
    const request = { items, selection: "b", folder: null };
    const started = await session.executeAsync(START_BATCH_AND_PROBE, [request, PROBE_MS]);
    if (started !== BATCH_SIZE) throw new Error(`the batch started ${started} of ${BATCH_SIZE} jobs`);
    const probe = await waitFor(
      async () => {
        const p = await session.execute("return window.__marqenProbe.left === 0 ? window.__marqenProbe : null;");
        return p ?? false;
      },
      { timeout: 600_000, interval: 1_000, what: "every job of the batch to end" },
    );
    if (probe.failures > 0) throw new Error(`${probe.failures} bare commands failed`);
    return { times: probe.times, startMs };
  } finally {
    await env.stop();
  }
}

// Under Xvfb the web process's compositor, drawing through Mesa's software renderer, now and
// then dies (a segfault in swrast_dri.so, in the kernel log) and takes the session with it: such
// a case is run once more, and says so.
async function runCaseTwice(server, c, tag, round) {
  try {
    return await runCase(server, c, tag);
  } catch (error) {
    console.log(`round ${round}, ${caseName(c)}: ${error.message}; run once more`);
    return runCase(server, c, `${tag}-again`);
  }
}

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  return { p50: quantile(sorted, 0.5), p95: quantile(sorted, 0.95), max: sorted[sorted.length - 1], n: sorted.length };
}
const ms = (v) => `${v.toFixed(0)} ms`.padStart(8);
const median = (values) => summary(values).p50;

const server = await MediaServer.start();
try {
  const results = CASES.map(() => ({ times: [], starts: [], rounds: [] }));
  for (let round = 1; round <= rounds; ++round) {
    for (const [i, c] of CASES.entries()) {
      const { times, startMs } = await runCaseTwice(server, c, `r${round}c${i}`, round);
      results[i].times.push(...times);
      results[i].starts.push(startMs);
      const s = summary(times);
      results[i].rounds.push(s);
      console.log(`round ${round}, ${caseName(c).padEnd(28)} p50 ${ms(s.p50)}  p95 ${ms(s.p95)}  max ${ms(s.max)}  (${s.n} answers; start ${ms(startMs)})`);
    }
  }

  console.log(`\n${rounds} rounds, a batch of ${BATCH_SIZE} at a concurrency of ${CONCURRENCY}; get_settings every ${PROBE_MS} ms, timed in the page:`);
  console.log(`  ${"case".padEnd(28)}      p50       p95       max   answers   start (median)`);
  for (const [i, c] of CASES.entries()) {
    const s = summary(results[i].times);
    console.log(`  ${caseName(c).padEnd(28)} ${ms(s.p50)}  ${ms(s.p95)}  ${ms(s.max)}  ${String(s.n).padStart(8)}   ${ms(median(results[i].starts))}`);
  }
  for (const page of Object.keys(GOALS)) {
    const p95 = (rows) => summary(results[CASES.findIndex((c) => c.page === page && c.rows === rows)].times).p95;
    const ratio = p95(LONG_HISTORY) / p95(0);
    console.log(`${page} page: p95 with ${LONG_HISTORY.toLocaleString("en")} rows is ${ratio.toFixed(2)}x the p95 with none (goal: at most ${GOALS[page]}x)`);
  }
} finally {
  await server.close();
}
