// The batch card, the queue, the history and the settings against the real core, yt-dlp and
// a local media server.
import assert from "node:assert/strict";
import { readdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { Environment, invoke, waitFor } from "./lib/harness.mjs";
import { MediaServer } from "./lib/media_server.mjs";
import { click, clickElement, element, ENTER, openMainView, openTab, press, settings, texts, type, value } from "./lib/ui.mjs";

const URL_INPUT = ".hero .input-field input";

async function world(t) {
  const server = await MediaServer.start();
  t.after(() => server.close());
  const env = await Environment.start();
  t.after(() => env.stop());
  return { server, env };
}

async function mediaFiles(folder) {
  const names = await readdir(folder).catch((e) => {
    if (e.code === "ENOENT") return [];
    throw e;
  });
  return names.filter((name) => name.endsWith(".mp4"));
}

// Types the links into the batch card, one a line, and starts the run.
async function startBatch(session, lines, validCount) {
  if ((await texts(session, ".batch-card textarea")).length === 0) await click(session, ".batch-card .batch-head-btn");
  await type(session, ".batch-card textarea", lines.join(ENTER));
  await element(session, ".batch-card p.batch-sub", `${validCount} valid links`);
  await click(session, ".batch-card > .btn-primary", `Start (${validCount})`);
}

// The button of the history row named `name` whose title is `title`.
function rowButton(session, name, title) {
  return session.execute(`
    const [name, title] = arguments;
    for (const row of document.querySelectorAll(".history-list .hist-item")) {
      if (row.querySelector(".hist-body strong").textContent !== name) continue;
      const button = row.querySelector('button[title="' + title + '"]');
      if (button) return button;
    }
    return null;`, [name, title]);
}

async function clickRowButton(session, name, title) {
  const el = await waitFor(async () => (await rowButton(session, name, title)) ?? false, { what: `${title} of ${name}` });
  await clickElement(session, el);
}

const historyNames = (session) => texts(session, ".history-list .hist-item .hist-body strong");

// How the focused field `selector` is drawn, beside the theme's colours of the two tokens that
// a field's edge and its focus outline take.
function focusedFieldLook(session, selector) {
  return session.execute(`
    const field = document.querySelector(arguments[0]);
    const probe = document.body.appendChild(document.createElement("span"));
    const token = (name) => {
      probe.style.color = "var(" + name + ")";
      return getComputedStyle(probe).color;
    };
    const s = getComputedStyle(field);
    const look = {
      focused: document.activeElement === field && field.matches(":focus-visible"),
      border: [s.borderTopStyle, s.borderTopWidth, s.borderTopColor, s.borderBottomStyle, s.borderBottomColor],
      outline: [s.outlineStyle, s.outlineWidth, s.outlineColor, s.outlineOffset],
      lineStrong: token("--line-strong"),
      accent: token("--accent"),
    };
    probe.remove();
    return look;`, [selector]);
}

test("a batch run, its queue entries and its history records", async (t) => {
  const { server, env } = await world(t);
  const links = [1, 2, 3, 4].map((n) => server.page(`clip-${n}`, `Batch Clip ${n}`));
  const slow = server.page("long-clip", "Marqen Long Clip", { rate: 2_000 });
  const session = await openMainView(env);
  const folder = (await settings(session)).folder;

  // A download of the slow link runs first, so that the batch's copy of it is refused.
  await type(session, URL_INPUT, slow);
  await press(session, URL_INPUT, ENTER);
  await element(session, ".result-card h3", "Marqen Long Clip", { partial: true });
  await click(session, ".result-card .pick-primary", "Best quality (recommended)");
  await element(session, ".progress-card .status.downloading", "Downloading", { timeout: 90_000 });

  // Five links and a line that is no link: the page sends five, the core refuses the one that
  // is already downloading with the same selection.
  await startBatch(session, [...links, "not a link", slow], 5);
  await element(session, ".batch-card p.error", "1 links could not be downloaded — see History.");
  await element(session, ".batch-card .progress-meta span", "4/4", { timeout: 180_000 });
  const labels = await texts(session, ".batch-card .batch-items .batch-item-label");
  assert.deepEqual(labels, [1, 2, 3, 4].map((n) => `${n}. Video ${n} Completed 100%`));
  assert.equal((await mediaFiles(folder)).length, 4);

  // The queue: the running download first, then the finished batch jobs.
  await openTab(session, "Queue");
  await waitFor(async () => (await texts(session, ".queue-list .queue-item")).length === 5, { what: "five queue entries" });
  assert.deepEqual(await texts(session, ".queue-item .queue-meta .status"),
    ["Downloading", "Completed", "Completed", "Completed", "Completed"]);
  const queueNames = await texts(session, ".queue-item .queue-body strong");
  assert.match(queueNames[0], /^Marqen Long Clip/);
  assert.deepEqual(queueNames.slice(1), ["Video 1", "Video 2", "Video 3", "Video 4"]);
  await click(session, ".history-head button.ghost", "Clear finished");
  await waitFor(async () => (await texts(session, ".queue-list .queue-item")).length === 1, { what: "one queue entry" });
  await click(session, ".queue-item .queue-actions button.ghost", "Cancel");
  await element(session, ".queue-item .queue-meta .status.cancelled", "Cancelled");
  await click(session, ".history-head button.ghost", "Clear finished");
  await element(session, ".empty-state p", "No downloads in progress.");

  // The history, newest first: the refused link, the four batch jobs, the cancelled download.
  await openTab(session, "History");
  await waitFor(async () => (await historyNames(session)).length === 6, { what: "six history records" });
  assert.deepEqual(await historyNames(session), ["Video 5", "Video 4", "Video 3", "Video 2", "Video 1", "Marqen Long Clip (1)"]);
  const refusedRow = await texts(session, ".history-list .hist-item:first-child .hist-body span");
  assert.deepEqual(refusedRow, ["This video is already downloading."]);
  assert.deepEqual(await texts(session, ".history-list .hist-item:first-child .badge"), ["Failed"]);

  await type(session, ".history-search input", "Video 3");
  // The search box is drawn as a field: an edge in the strong line colour and, while it has the
  // keyboard focus, the 2-pixel accent outline.
  const look = await focusedFieldLook(session, ".history-search input");
  assert.equal(look.focused, true);
  assert.notEqual(look.lineStrong, look.accent);
  assert.deepEqual(look.border, ["solid", "1px", look.lineStrong, "solid", look.lineStrong]);
  assert.deepEqual(look.outline, ["solid", "2px", look.accent, "2px"]);
  await waitFor(async () => JSON.stringify(await historyNames(session)) === JSON.stringify(["Video 3"]), { what: "the search" });
  await type(session, ".history-search input", "");
  await waitFor(async () => (await historyNames(session)).length === 6, { what: "the whole history again" });

  // A retry of the refused link starts a new job, which now runs to its end.
  server.setRate("long-clip", undefined);
  const before = server.mediaRequests("long-clip");
  await clickRowButton(session, "Video 5", "Retry");
  await waitFor(async () => (await historyNames(session)).filter((n) => n === "Video 5").length === 2, {
    what: "the retry's record",
  });
  await waitFor(async () => (await mediaFiles(folder)).length === 5, { timeout: 120_000, what: "the retried file" });
  assert.ok(server.mediaRequests("long-clip") > before);
  await waitFor(async () => (await texts(session, ".history-list .hist-item:first-child .hist-body span"))[0]?.endsWith(".mp4"), {
    what: "the retry's record to complete",
  });

  // Delete one record, then clear the rest after confirming.
  await clickRowButton(session, "Marqen Long Clip (1)", "Delete");
  await waitFor(async () => !(await historyNames(session)).includes("Marqen Long Clip (1)"), { what: "the deleted record" });
  assert.equal((await historyNames(session)).length, 6);
  await click(session, ".history-head button.ghost", "Clear history");
  await element(session, ".confirm-box p", "Clear all history? Downloaded files stay on disk.");
  await click(session, ".confirm-box .btn-primary", "Clear history");
  await element(session, ".empty-state p", "No downloads yet.");
  assert.deepEqual(await invoke(session, "list_downloads", {}), { ok: [] });
  // The files stay on disk.
  assert.equal((await mediaFiles(folder)).length, 5);
});

test("settings: a concurrency of 1 runs a batch one at a time; bad templates and cookies files are refused", async (t) => {
  const { server, env } = await world(t);
  // About 4 s a clip, so that jobs allowed to run together do overlap.
  const first = [1, 2, 3].map((n) => server.page(`a-${n}`, `Parallel Clip ${n}`, { rate: 20_000 }));
  const second = [1, 2, 3].map((n) => server.page(`b-${n}`, `Serial Clip ${n}`, { rate: 20_000 }));
  const session = await openMainView(env);
  const folder = (await settings(session)).folder;

  // The default limit lets the jobs of a run download together.
  await startBatch(session, first, 3);
  await element(session, ".batch-card .progress-meta span", "3/3", { timeout: 180_000 });
  assert.ok(server.maxActiveMedia > 1, `at most ${server.maxActiveMedia} at once with the default limit`);

  await click(session, 'button.top-icon[aria-label="Settings"]');
  await click(session, ".advanced-settings summary", "Advanced");
  await type(session, "#settings-concurrency", "1");
  await click(session, ".settings-card > .btn-primary", "Save settings");
  await element(session, ".settings-card p.success", "Saved.");
  assert.equal((await settings(session)).concurrency, 1);

  await openTab(session, "Download");
  server.resetConcurrency();
  await startBatch(session, second, 3);
  // While the first job runs the others wait in the queue.
  await element(session, ".batch-card .batch-item-label", "Queued", { partial: true });
  await element(session, ".batch-card .progress-meta span", "3/3", { timeout: 180_000 });
  assert.equal(server.maxActiveMedia, 1);
  assert.equal((await mediaFiles(folder)).length, 6);

  // A template that yt-dlp would expand out of the download folder: the core refuses it with
  // the template message, and the page shows its general save-failure notice.
  const template = (await settings(session)).naming_template;
  const refusedTemplate = await invoke(session, "set_settings", {
    settings: { ...(await settings(session)), naming_template: "$HOME/%(title)s.%(ext)s" },
  });
  assert.deepEqual(refusedTemplate, {
    err: "Cài đặt không hợp lệ: Mẫu tên phải chứa %(ext)s và không được chứa đường dẫn hoặc '..'.",
  });
  await click(session, 'button.top-icon[aria-label="Settings"]');
  await click(session, ".advanced-settings summary", "Advanced");
  await type(session, "#settings-template", "$HOME/%(title)s.%(ext)s");
  await click(session, ".settings-card > .btn-primary", "Save settings");
  await element(session, ".settings-card p.error", "Download failed — retry or pick another format.");
  assert.equal((await settings(session)).naming_template, template);
  await type(session, "#settings-template", template);
  await click(session, ".settings-card > .btn-primary", "Save settings");
  await element(session, ".settings-card p.success", "Saved.");

  // A cookies file without the Netscape header. The file is normally chosen through the
  // system's file picker, which WebDriver cannot answer, so its path goes in through the
  // settings field and through set_settings directly.
  const plain = path.join(env.dir, "cookies-plain.txt");
  await writeFile(plain, ".example.test\tTRUE\t/\tFALSE\t0\tsid\tabc\n");
  const refusedCookies = await invoke(session, "set_settings", {
    settings: { ...(await settings(session)), cookies_file: plain },
  });
  assert.deepEqual(refusedCookies, {
    err: "Tệp cookies không hợp lệ: Tệp phải ở định dạng Netscape và có dòng tiêu đề hợp lệ.",
  });
  await type(session, "#settings-cookies", plain);
  await click(session, ".settings-card > .btn-primary", "Save settings");
  await element(session, ".settings-card p.error", "Download failed — retry or pick another format.");
  assert.equal((await settings(session)).cookies_file, "");

  // The same lines under the header are accepted.
  const netscape = path.join(env.dir, "cookies-netscape.txt");
  await writeFile(netscape, "# Netscape HTTP Cookie File\n.example.test\tTRUE\t/\tFALSE\t0\tsid\tabc\n");
  await type(session, "#settings-cookies", netscape);
  assert.equal(await value(session, "#settings-cookies"), netscape);
  await click(session, ".settings-card > .btn-primary", "Save settings");
  await element(session, ".settings-card p.success", "Saved.");
  assert.equal((await settings(session)).cookies_file, netscape);
});
