// The home tab against the real core, yt-dlp and ffmpeg: a link to a page of the local media
// server is analysed and downloaded, as video and as MP3 (with the system's ffmpeg), a slow
// download is cancelled from its card, and a page the server does not have shows the
// not-found text in the user's language.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readdir } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";

import { Environment, waitFor } from "./lib/harness.mjs";
import { MediaServer } from "./lib/media_server.mjs";
import { choose, click, element, ENTER, openMainView, press, settings, texts, type, waitGone, waitText } from "./lib/ui.mjs";

const URL_INPUT = ".hero .input-field input";

async function world(t) {
  const server = await MediaServer.start();
  t.after(() => server.close());
  const env = await Environment.start();
  t.after(() => env.stop());
  return { server, env };
}

// Every file below the folder, by its path relative to it.
async function filesIn(folder) {
  const entries = await readdir(folder, { recursive: true, withFileTypes: true }).catch((e) => {
    if (e.code === "ENOENT") return [];
    throw e;
  });
  return entries.filter((e) => e.isFile()).map((e) => path.relative(folder, path.join(e.path ?? e.parentPath, e.name)));
}

async function codecOf(file) {
  const { stdout } = await promisify(execFile)("ffprobe", [
    "-v", "error", "-show_entries", "stream=codec_type,codec_name", "-of", "json", file,
  ]);
  return JSON.parse(stdout).streams;
}

// Puts a text on the clipboard the way a user does: select it in a text field and press Ctrl+C.
async function copyToClipboard(session, text) {
  await session.execute(`
    const field = document.createElement("textarea");
    field.id = "copy-source";
    field.value = arguments[0];
    document.body.appendChild(field);
    field.focus();
    field.select();
    return true;`, [text]);
  await session.command("POST", "/actions", {
    actions: [{ type: "key", id: "keyboard", actions: [
      { type: "keyDown", value: "\uE009" }, { type: "keyDown", value: "c" },
      { type: "keyUp", value: "c" }, { type: "keyUp", value: "\uE009" },
    ] }],
  });
  await session.execute("document.getElementById('copy-source').remove(); return true;");
}

test("a pasted link shows its title and formats, and one format downloads to completion", async (t) => {
  const { server, env } = await world(t);
  const link = server.page("first-clip", "Marqen Test Clip");
  const session = await openMainView(env);
  const folder = (await settings(session)).folder;

  // No download yet: the recent block shows its empty state.
  await element(session, ".recent-empty strong", "Ready for your first download");

  await copyToClipboard(session, link);
  await click(session, URL_INPUT);
  await press(session, URL_INPUT, "\uE009v\uE000");
  // The paste fills the field and starts the analysis by itself.
  await waitFor(async () => (await session.execute("return document.querySelector(arguments[0]).value;", [URL_INPUT])) === link, {
    what: "the pasted link",
  });
  const title = await element(session, ".result-card h3", "Marqen Test Clip", { partial: true });
  assert.ok(title);
  assert.deepEqual(await texts(session, ".result-card .eyebrow"), ["html5"]);

  await click(session, ".result-card summary.fmt-toggle", "Advanced options (1 formats)");
  const rows = await texts(session, ".format-table .format-row > span:first-child");
  assert.equal(rows.length, 1);
  assert.match(rows[0], /· MP4$/);
  await click(session, ".format-table .format-row .format-download", "Download");

  // The card follows the job to its end and then offers the finished file.
  await element(session, ".progress-card .status.completed", "Completed", { timeout: 90_000 });
  await element(session, ".progress-card .completed-actions .btn-primary", "Open file");
  await element(session, ".progress-card .pct", "100%");
  const toast = await texts(session, ".toast-stack .toast.ok .toast-body strong");
  assert.deepEqual(toast, ["Download finished"]);
  await element(session, ".toast-stack .toast.ok button.ghost", "Open file");

  const files = await filesIn(folder);
  assert.equal(files.length, 1, `files: ${files}`);
  assert.match(files[0], /^Marqen Test Clip.*\.mp4$/);
  const streams = await codecOf(path.join(folder, files[0]));
  assert.deepEqual(streams.map((s) => s.codec_name).sort(), ["aac", "h264"]);

  // Emptying the link brings the recent block back, now with the finished download.
  await type(session, URL_INPUT, "");
  await element(session, ".recent-item strong", "Marqen Test Clip", { partial: true });
  assert.deepEqual(await texts(session, ".recent-item .recent-status"), ["Completed"]);
  assert.equal(server.mediaRequests("first-clip") >= 1, true);
});

// No kept converter and no network: the system's ffmpeg on the PATH does the conversion.
test("the MP3 pick converts the sound into an MP3 file with the system's ffmpeg", async (t) => {
  const { server, env } = await world(t);
  const link = server.page("song", "Marqen Song");
  const session = await openMainView(env, { keptConverter: false });
  const folder = (await settings(session)).folder;

  await type(session, URL_INPUT, link);
  await press(session, URL_INPUT, ENTER);
  await element(session, ".result-card h3", "Marqen Song", { partial: true });
  await click(session, ".result-card .pick-audio", "MP3 128k");

  // A failed download ends the wait at once, with what its card says and what the program wrote.
  const ended = await waitFor(
    async () => {
      const [status] = await texts(session, ".progress-card .status.completed, .progress-card .status.failed");
      return status === undefined ? undefined : { status, card: (await texts(session, ".progress-card")).join(" ") };
    },
    { timeout: 120_000, what: "the MP3 download to end" },
  ).catch((error) => {
    throw new Error(`${error.message}\nthe program wrote:\n${env.programLog()}`);
  });
  assert.equal(ended.status, "Completed", `the card: ${ended.card}\nthe program wrote:\n${env.programLog()}`);
  const files = await filesIn(folder);
  const mp3 = files.filter((f) => f.endsWith(".mp3"));
  assert.equal(mp3.length, 1, `files: ${files}`);
  assert.match(mp3[0], /^Marqen Song/);
  // Only the converted file stays behind.
  assert.deepEqual(files, mp3);
  const streams = await codecOf(path.join(folder, mp3[0]));
  assert.deepEqual(streams.filter((s) => s.codec_type === "audio").map((s) => s.codec_name), ["mp3"]);
  // Nothing was fetched or kept.
  assert.deepEqual(await filesIn(path.join(env.dataDir, "ffmpeg")), []);
});

test("a running download is cancelled from its card and leaves no file", async (t) => {
  const { server, env } = await world(t);
  // About 40 s for the whole clip: long enough to be cancelled while it runs.
  const link = server.page("slow-clip", "Marqen Slow Clip", { rate: 2_000 });
  const session = await openMainView(env);
  const folder = (await settings(session)).folder;

  await type(session, URL_INPUT, link);
  await click(session, ".hero .btn-primary", "Analyze");
  await element(session, ".result-card h3", "Marqen Slow Clip", { partial: true });
  await click(session, ".result-card .pick-primary", "Best quality (recommended)");

  await element(session, ".progress-card .status.downloading", "Downloading", { timeout: 90_000 });
  await waitFor(() => server.activeMedia > 0, { what: "the media request" });
  await click(session, ".progress-card button.ghost", "Cancel");
  await element(session, ".progress-card .status.cancelled", "Cancelled");
  await waitFor(() => server.activeMedia === 0, { what: "the media request to be dropped" });

  // Neither the file nor a partial piece of it is left in the download folder.
  await waitFor(async () => (await filesIn(folder)).length === 0, {
    timeout: 30_000,
    what: "an empty download folder",
  });
  // A cancelled job's card settles away; no toast claims success.
  await waitGone(session, ".progress-card");
  assert.deepEqual(await texts(session, ".toast-stack .toast.ok"), []);
});

test("404 answers: the analysis shows the general failure, a failed download the not-found text, in the user's language", async (t) => {
  const { server, env } = await world(t);
  const missing = server.missing("nothing-here");
  // The page is there but its video answers 404.
  const broken = server.page("broken", "Marqen Broken Clip", { mediaStatus: 404 });
  const session = await openMainView(env);

  // yt-dlp's own text for a missing page names no failure code, so the page shows its
  // general failure text.
  await type(session, URL_INPUT, missing);
  await press(session, URL_INPUT, ENTER);
  await waitText(session, ".home-content p.error", "Download failed — retry or pick another format.", { timeout: 90_000 });
  assert.equal(await session.execute("return document.querySelector('.result-card') === null;"), true);

  // A download whose file answers 404 fails with the code NOT_FOUND, shown in English ...
  await type(session, URL_INPUT, broken);
  await press(session, URL_INPUT, ENTER);
  await element(session, ".result-card h3", "Marqen Broken Clip", { partial: true });
  await click(session, ".result-card .pick-primary", "Best quality (recommended)");
  await element(session, ".progress-card .status.failed", "Failed", { timeout: 90_000 });
  await element(session, ".toast-stack .toast.fail .toast-body strong", "Download failed");
  await element(session, ".toast-stack .toast.fail .toast-body span", "Video not found or removed.");

  // ... and in Vietnamese once the language is switched.
  await click(session, 'button.top-icon[aria-label="Settings"]');
  await choose(session, "#settings-language", "vi");
  await element(session, "main.content h2", "Cài đặt");
  await click(session, "nav.top-tabs .top-tab", "Tải xuống", { partial: true });
  await click(session, ".result-card .pick-primary", "Video tốt nhất (khuyên dùng)");
  await element(session, ".toast-stack .toast.fail .toast-body strong", "Tải thất bại", { timeout: 90_000 });
  await element(session, ".toast-stack .toast.fail .toast-body span", "Video không tồn tại hoặc đã bị xóa.");
  await type(session, URL_INPUT, missing);
  await press(session, URL_INPUT, ENTER);
  await waitText(session, ".home-content p.error", "Tải thất bại — thử lại hoặc đổi định dạng.", { timeout: 90_000 });
  assert.ok(server.mediaRequests("broken") >= 2);
});
