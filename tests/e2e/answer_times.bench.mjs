// How long the page waits for the answers of the download commands, measured inside the real
// window (the test build under Xvfb, driven by WebKitWebDriver as the window tests drive it)
// against a local media server whose media comes slowly, so that every job it starts is still
// running when it is cancelled. Run by hand, not by the tests:
//
//   node tests/e2e/answer_times.bench.mjs [rounds]     (MARQEN_BUILD_DIR: build/test)
//
// Each round takes every figure once, in turn, so that a busy moment of the machine falls on
// all of them alike; the program's answers are timed in the page (performance.now() around the
// bridge's invoke), without WebDriver's own round trip. After each call everything it started
// is cancelled and the next call waits until no job is left.
import { Environment, invoke, sleep, waitFor } from "./lib/harness.mjs";
import { MediaServer } from "./lib/media_server.mjs";
import { openMainView } from "./lib/ui.mjs";

const rounds = Number(process.argv[2] ?? 9);
if (!Number.isInteger(rounds) || rounds < 1) {
  console.error("usage: node tests/e2e/answer_times.bench.mjs [rounds]");
  process.exit(2);
}
const BATCH_SIZE = 200;
const SLOW_RATE = 1_000; // bytes a second: about two minutes for the clip
const BARE = "a bare round trip (get_settings)";
const PAIR = 'ensure_ffmpeg, then download_video "best"';
const BATCH_BEST = `download_batch of ${BATCH_SIZE}, "best"`;

// Runs the calls one after the other in the page, as the page itself chains them; answers the
// milliseconds from the first call to the last answer, and the answers.
function timed(session, calls) {
  return session.executeAsync(
    `const [calls, done] = arguments;
     const bridge = window.__MARQEN__;
     (async () => {
       const replies = [];
       const start = performance.now();
       for (const [cmd, args] of calls) replies.push(await bridge.invoke(cmd, args));
       return { ms: performance.now() - start, replies };
     })().then(done, (err) => done({ err: String(err) }));`,
    [calls],
  );
}

// The same answer seen from outside: WebDriver's round trip to the page included, as a test
// of the window meets it.
async function measure(session, calls) {
  const start = process.hrtime.bigint();
  const result = await timed(session, calls);
  const outside = Number(process.hrtime.bigint() - start) / 1e6;
  if ("err" in result) throw new Error(`${calls.map(([cmd]) => cmd).join(", ")} failed: ${result.err}`);
  return { ...result, outside };
}

async function call(session, cmd, args = {}) {
  const reply = await invoke(session, cmd, args);
  if (!("ok" in reply)) throw new Error(`${cmd} failed: ${reply.err}`);
  return reply.ok;
}

// Cancels the jobs and batches that the answers name and waits until no job is left.
async function cancelStarted(session, replies) {
  for (const reply of replies) {
    if (typeof reply === "string" && /^[0-9a-f-]{36}$/.test(reply)) await call(session, "cancel_download", { id: reply });
    else if (reply && typeof reply === "object" && reply.batch_id) await call(session, "cancel_batch", { batchId: reply.batch_id });
  }
  await waitFor(async () => (await call(session, "list_active_jobs")).length === 0, {
    timeout: 120_000,
    what: "every started job to end",
  });
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const server = await MediaServer.start();
const env = await Environment.start();
try {
  // The converter kept in the data folder, as after a first download of the converter.
  const session = await openMainView(env);
  let page = 0;
  // A link of its own for every job, so that no call meets a job of an earlier one.
  const link = () => server.page(`clip-${++page}`, `Marqen Bench Clip ${page}`, { rate: SLOW_RATE });
  const video = (selection) => ["download_video", { request: { url: link(), title: "Marqen Bench Clip", selection } }];
  const batch = (selection) => {
    const items = Array.from({ length: BATCH_SIZE }, () => ({ url: link(), title: "Marqen Bench Clip" }));
    return ["download_batch", { request: { items, selection, folder: null } }];
  };

  const figures = [
    ["no call (the driver's own round trip)", () => []],
    [BARE, () => [["get_settings", {}]]],
    ["ensure_ffmpeg", () => [["ensure_ffmpeg", {}]]],
    ['download_video "b"', () => [video("b")]],
    ['download_video "best"', () => [video("best")]],
    [PAIR, () => [["ensure_ffmpeg", {}], video("best")]],
    [`download_batch of ${BATCH_SIZE}, "b"`, () => [batch("b")]],
    [BATCH_BEST, () => [batch("best")]],
  ];
  const times = figures.map(() => ({ page: [], outside: [] }));
  // One round first that is not counted: the first calls warm caches on both sides.
  for (let round = 0; round <= rounds; ++round) {
    for (const [i, [, calls]] of figures.entries()) {
      const { ms, outside, replies } = await measure(session, calls());
      if (round > 0) {
        times[i].page.push(ms);
        times[i].outside.push(outside);
      }
      await cancelStarted(session, replies);
      await sleep(200); // lets the killed downloads' processes go before the next call
    }
  }

  const range = (values) => `${Math.min(...values).toFixed(1)} - ${Math.max(...values).toFixed(1)}`;
  console.log(`median of ${rounds} rounds, ms: in the page (performance.now(), whole ms in WebKit), and seen by the driver (min - max)`);
  for (const [i, [name]] of figures.entries()) {
    const { page: p, outside: o } = times[i];
    console.log(`  ${name.padEnd(44)} ${median(p).toFixed(1).padStart(7)}   ${median(o).toFixed(1).padStart(7)}   (${range(o)})`);
  }
  const figure = (name) => times[figures.findIndex(([n]) => n === name)].outside;
  const ratio = median(figure(PAIR)) / median(figure(BARE));
  console.log(`${PAIR}: ${ratio.toFixed(1)}x ${BARE} (goal: at most 3x)`);
  console.log(`${BATCH_BEST}: ${median(figure(BATCH_BEST)).toFixed(1)} ms (goal: at most 100 ms)`);
} finally {
  await env.stop();
  await server.close();
}
