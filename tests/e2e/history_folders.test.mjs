// A download folder typed with "~": yt-dlp reads it as the home folder, so the file lands there
// while the setting's text names something else. The finished card and the history open the
// file and its folder where the file is (the desktop's opener is a stand-in that writes down
// what it is given).
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { Environment, waitFor } from "./lib/harness.mjs";
import { MediaServer } from "./lib/media_server.mjs";
import { changeSettings, click, clickElement, element, ENTER, openMainView, openTab, press, type } from "./lib/ui.mjs";

const URL_INPUT = ".hero .input-field input";

// The button of the history row named `name` whose title is `title`.
async function rowButton(session, name, title) {
  return waitFor(
    () =>
      session.execute(
        `const [name, title] = arguments;
        for (const row of document.querySelectorAll(".history-list .hist-item")) {
          if (!row.querySelector(".hist-body strong").textContent.startsWith(name)) continue;
          const button = row.querySelector('button[title="' + title + '"]');
          if (button) return button;
        }
        return false;`,
        [name, title],
      ),
    { what: `${title} of ${name}` },
  );
}

async function openedLines(log) {
  return (await readFile(log, "utf8").catch(() => "")).split("\n").filter((line) => line !== "");
}

test("a folder typed with ~: the file lands in the home folder, and the card and the history open it there", async (t) => {
  const server = await MediaServer.start();
  t.after(() => server.close());
  const env = await Environment.start();
  t.after(() => env.stop());
  const opened = await env.recordOpener();
  const link = server.page("home-clip", "Marqen Home Clip");
  const session = await openMainView(env);
  await changeSettings(session, { folder: "~/Tải về T" });

  await type(session, URL_INPUT, link);
  await press(session, URL_INPUT, ENTER);
  await element(session, ".result-card h3", "Marqen Home Clip", { partial: true });
  await click(session, ".result-card summary.fmt-toggle", "Advanced options (1 formats)");
  await click(session, ".format-table .format-row .format-download", "Download");
  await element(session, ".progress-card .status.completed", "Completed", { timeout: 90_000 });

  const folder = path.join(env.home, "Tải về T");
  const files = (await readdir(folder)).filter((name) => name.endsWith(".mp4"));
  assert.equal(files.length, 1, `files: ${files}`);
  const file = path.join(folder, files[0]);

  // The finished card: open the file, then its folder.
  await click(session, ".progress-card .completed-actions .btn-primary", "Open file");
  await waitFor(async () => (await openedLines(opened)).length === 1, { what: "the card's open file" });
  await click(session, ".progress-card .completed-actions .ghost", "Open folder");
  await waitFor(async () => (await openedLines(opened)).length === 2, { what: "the card's open folder" });

  // The history's record names the same file.
  await openTab(session, "History");
  await clickElement(session, await rowButton(session, "Marqen Home Clip", "Open file"));
  await waitFor(async () => (await openedLines(opened)).length === 3, { what: "the history's open file" });
  await clickElement(session, await rowButton(session, "Marqen Home Clip", "Open folder"));
  await waitFor(async () => (await openedLines(opened)).length === 4, { what: "the history's open folder" });
  assert.deepEqual(await openedLines(opened), [file, folder, file, folder]);
});
