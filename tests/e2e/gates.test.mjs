// The real program's first start and the screens before the main view, the title bar's
// language and theme, its window buttons under a real window manager, and the history
// database across restarts.
import assert from "node:assert/strict";
import { existsSync, statSync } from "node:fs";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import {
  answerWithin,
  buildSetting,
  Environment,
  invoke,
  processAlive,
  sqlite,
  unlessFails,
  waitFor,
} from "./lib/harness.mjs";
import {
  attributes,
  click,
  currentScreen,
  dataTheme,
  findElement,
  isEnabled,
  netWmState,
  press,
  pressUnanswered,
  programWindow,
  settledScreen,
  startWindowManager,
  texts,
  waitForElement,
  windowExists,
  wmState,
  x11,
} from "./lib/page.mjs";

const CONTROLS = "header.titlebar .titlebar-controls button";
const TABS = "header.titlebar nav.top-tabs .top-tab span:not(.nav-count)";
const THEME_TOGGLE = "header.titlebar .theme-toggle";

// Ends the current program through its WebDriver session and starts it again with the same
// home, data folder and web-view storage.
async function restart(env, session) {
  const pid = env.programPid();
  await env.closeSession(session);
  await waitFor(() => !processAlive(pid), { what: "the program to end" });
  return env.openSession();
}

// Past both gates without the pointer: terms accepted in the core, first-run card marked done
// in the web view's storage, then the page loaded again.
async function skipGates(session) {
  // The gate shows only once the start-up theme write has been answered; accepting earlier
  // would race with it.
  assert.equal(await settledScreen(session), "terms");
  const accepted = await invoke(session, "accept_tos");
  assert.equal(accepted.ok?.tos_accepted, true, JSON.stringify(accepted));
  await session.execute("localStorage.setItem('marqen_onboarded_v1', '1'); return true;");
  await session.command("POST", "/refresh", {});
  await waitFor(() => session.execute("return document.readyState === 'complete' && !!window.__MARQEN__;"), {
    what: "the page to load again",
  });
  assert.equal(await settledScreen(session), "main");
}

test("a fresh start shows the terms gate in Vietnamese, then the first-run card, then the main view; a restart goes straight there", async (t) => {
  const env = await Environment.start();
  t.after(() => env.stop());
  const opened = await env.recordOpener();
  let session = await env.openSession();

  assert.equal(await settledScreen(session), "terms");
  assert.equal(await texts(session, ".gate-card h2").then((l) => l[0]), "Điều khoản sử dụng");
  // The terms link is the terms page this build was configured with, which the core, built with
  // the same site prefix, hands to the system's opener; the window stays on the gate.
  const terms = buildSetting("MARQEN_TERMS_URL");
  assert.deepEqual(await texts(session, ".gate-card a"), [`${terms.replace(/^https:\/\//, "")} ↗`]);
  await press(session, ".gate-card a");
  await waitFor(async () => (await readFile(opened, "utf8").catch(() => "")) === `${terms}\n`, {
    what: "the opener to be given the terms page",
  });
  assert.equal(await currentScreen(session), "terms");
  assert.equal(
    (await texts(session, ".gate-card > p"))[0],
    "Chỉ dùng Marqen với nội dung bạn có quyền truy cập. Bạn tự chịu trách nhiệm về việc sử dụng và tuân thủ bản quyền. Marqen không bảo đảm tính hợp pháp cho mọi trường hợp sử dụng.",
  );
  assert.deepEqual(await texts(session, ".gate-card label.check"), ["Tôi đã đọc và đồng ý với Điều khoản sử dụng."]);
  // Until the terms are accepted the stored theme follows the system's (light under Xvfb).
  assert.equal(await dataTheme(session), "light");
  assert.equal((await invoke(session, "get_settings")).ok.theme, "light");
  // The gate's title bar has the window buttons (in Vietnamese) but no tabs, toggle or settings.
  assert.deepEqual(await attributes(session, CONTROLS, "aria-label"), ["Thu nhỏ", "Phóng to", "Đóng"]);
  assert.equal(await findElement(session, "header.titlebar nav.top-tabs"), null);
  assert.equal(await findElement(session, "header.titlebar .titlebar-right"), null);

  // The button waits for the box to be ticked.
  const accept = await waitForElement(session, ".gate-card button.btn-primary", "Tiếp tục");
  assert.equal(await isEnabled(session, accept), false);
  await press(session, ".gate-card label.check input[type=checkbox]");
  await waitFor(() => isEnabled(session, accept), { what: "the accept button to be enabled" });
  await click(session, accept);

  // The first-run card offers the default folder in the download folder.
  await waitFor(async () => (await currentScreen(session)) === "onboarding", { what: "the first-run card" });
  assert.deepEqual(await texts(session, ".onboard-card h2"), ["Sẵn sàng trong 10 giây"]);
  const folder = await session.execute("return document.getElementById('onboard-folder-input').value;");
  assert.equal(folder, path.join(env.downloads, "Marqen"));
  assert.ok(statSync(folder).isDirectory());
  await press(session, ".onboard-card button.btn-primary", "Bắt đầu dùng");

  await waitFor(async () => (await currentScreen(session)) === "main", { what: "the main view" });
  assert.deepEqual(await texts(session, TABS), ["Tải xuống", "Hàng đợi", "Lịch sử"]);
  assert.equal(await session.execute("return localStorage.getItem('marqen_onboarded_v1');"), "1");
  const stored = await invoke(session, "get_settings");
  assert.equal(stored.ok.tos_accepted, true);
  assert.equal(stored.ok.folder, folder);

  // After a restart the settled screen is the main view, and no gate is in the document.
  session = await restart(env, session);
  assert.equal(await settledScreen(session), "main");
  assert.equal(await findElement(session, ".gate"), null);
});

test("the language switch changes the title bar's texts, and the theme switch data-theme, kept across restarts", async (t) => {
  const env = await Environment.start();
  t.after(() => env.stop());
  let session = await env.openSession();
  await skipGates(session);

  // Until the terms were accepted the stored theme followed the system's, light under Xvfb.
  assert.equal(await dataTheme(session), "light");
  assert.equal(await session.execute("return document.querySelector('#root > .app').className;"), "app light");
  assert.deepEqual(await texts(session, TABS), ["Tải xuống", "Hàng đợi", "Lịch sử"]);
  assert.deepEqual(await attributes(session, THEME_TOGGLE, "aria-label"), ["Chuyển sang giao diện tối"]);

  // The language, chosen on the Settings page as a user would.
  await press(session, "header.titlebar .titlebar-right button.top-icon:not(.theme-toggle)");
  await press(session, "#settings-language option", "English");
  await waitFor(async () => (await texts(session, TABS))[0] === "Download", { what: "English tabs" });
  assert.deepEqual(await texts(session, TABS), ["Download", "Queue", "History"]);
  assert.deepEqual(await attributes(session, CONTROLS, "aria-label"), ["Minimize", "Maximize", "Close"]);
  assert.deepEqual(await attributes(session, CONTROLS, "title"), ["Minimize", "Maximize", "Close"]);
  assert.deepEqual(await attributes(session, THEME_TOGGLE, "aria-label"), ["Switch to dark theme"]);
  assert.deepEqual(await attributes(session, "header.titlebar .titlebar-right button.top-icon:not(.theme-toggle)", "aria-label"), ["Settings"]);
  await waitFor(async () => (await invoke(session, "get_settings")).ok?.language === "en", { what: "the language stored" });

  // The theme toggle: the page switches at once and the core stores it.
  await press(session, THEME_TOGGLE);
  await waitFor(async () => (await dataTheme(session)) === "dark", { what: "data-theme dark" });
  assert.deepEqual(await attributes(session, THEME_TOGGLE, "aria-label"), ["Switch to light theme"]);
  await waitFor(async () => (await invoke(session, "get_settings")).ok?.theme === "dark", { what: "the dark theme stored" });

  session = await restart(env, session);
  assert.equal(await settledScreen(session), "main");
  assert.equal(await dataTheme(session), "dark");
  assert.deepEqual(await texts(session, TABS), ["Download", "Queue", "History"]);

  await press(session, THEME_TOGGLE);
  await waitFor(async () => (await dataTheme(session)) === "light", { what: "data-theme light" });
  await waitFor(async () => (await invoke(session, "get_settings")).ok?.theme === "light", { what: "the light theme stored" });

  session = await restart(env, session);
  assert.equal(await settledScreen(session), "main");
  assert.equal(await dataTheme(session), "light");
  assert.equal(await session.execute("return document.querySelector('#root > .app').className;"), "app light");
  assert.deepEqual(await attributes(session, THEME_TOGGLE, "aria-label"), ["Switch to dark theme"]);
});

test("the window buttons maximise, restore, minimise and close the real window under a window manager", async (t) => {
  const env = await Environment.start();
  t.after(() => env.stop());
  await startWindowManager(env);
  const session = await env.openSession();
  const pid = env.programPid();
  // The gate's title bar carries the same buttons as the main view's.
  assert.equal(await settledScreen(session), "terms");
  const win = await programWindow(env);
  const maximizedX = () => {
    const state = netWmState(env, win);
    return state.includes("_NET_WM_STATE_MAXIMIZED_VERT") && state.includes("_NET_WM_STATE_MAXIMIZED_HORZ");
  };
  const middleLabel = async () => (await attributes(session, CONTROLS, "aria-label"))[1];
  assert.equal(maximizedX(), false);
  assert.equal(await middleLabel(), "Phóng to");

  await press(session, CONTROLS, { label: "Phóng to" });
  await waitFor(maximizedX, { what: "the window manager to maximise the window" });
  // The page learns it from the resize event and turns the button into restore.
  await waitFor(async () => (await middleLabel()) === "Khôi phục", { what: "the restore button" });
  assert.deepEqual(await invoke(session, "plugin:window|is_maximized", { label: "main" }), { ok: true });
  const big = await session.windowRect();
  assert.deepEqual([big.width, big.height], [1280, 900]);

  await press(session, CONTROLS, { label: "Khôi phục" });
  await waitFor(() => !maximizedX(), { what: "the window to be restored" });
  await waitFor(async () => (await middleLabel()) === "Phóng to", { what: "the maximise button again" });
  await waitFor(async () => {
    const r = await session.windowRect();
    return r.width === 1120 && r.height === 760;
  }, { what: "the window's former size" });

  // WebKit's driver may answer a click that minimises the window only once the window is shown
  // again: the press is answered after the window manager has brought it back.
  const minimising = (await pressUnanswered(session, CONTROLS, { label: "Thu nhỏ" })).answered;
  await unlessFails(minimising, waitFor(
    () => wmState(env, win) === "Iconic" && netWmState(env, win).includes("_NET_WM_STATE_HIDDEN"),
    { what: "the window to be minimised" },
  ));
  // Brought back by the window manager, as a task bar would.
  x11(env, "xdotool", "windowactivate", "--sync", win);
  await waitFor(() => wmState(env, win) === "Normal", { what: "the window to be shown again" });
  await answerWithin(minimising, { what: "the minimise press to be answered once the window is shown again" });

  // Close ends the program and its window. The driver may answer the press late, with an error,
  // or never (the window is gone); the program ending is what counts.
  await pressUnanswered(session, CONTROLS, { label: "Đóng" });
  await waitFor(() => !processAlive(pid), { what: "the program to end" });
  assert.equal(windowExists(env, win), false);
  await env.dropSession(session);
});

test("the data folder and database exist after start, and a download left running reads interrupted after a restart", async (t) => {
  const env = await Environment.start();
  t.after(() => env.stop());
  let session = await env.openSession();
  const db = path.join(env.dataDir, "marqen.sqlite3");
  assert.ok(statSync(env.dataDir).isDirectory());
  assert.ok(statSync(db).isFile());
  assert.ok(statSync(path.join(env.dataDir, "tmp")).isDirectory());
  assert.equal(sqlite(db, "PRAGMA journal_mode;"), '[{"journal_mode":"wal"}]');
  await skipGates(session);
  const pid = env.programPid();
  await env.closeSession(session);
  await waitFor(() => !processAlive(pid), { what: "the program to end" });

  // Rows as a crash would leave them: one running, one queued, one finished.
  const before = "2024-01-01T00:00:00Z";
  const now = new Date().toISOString();
  sqlite(
    db,
    `INSERT INTO downloads (id, name, url, status, created_at, updated_at) VALUES
       ('left-running', 'Left running', 'https://example.test/a', 0, '${now}', '${before}'),
       ('left-queued', 'Left queued', 'https://example.test/b', 5, '${now}', '${before}'),
       ('finished', 'Finished', 'https://example.test/c', 1, '${now}', '${before}');`,
  );

  session = await env.openSession();
  const rows = JSON.parse(
    sqlite(db, "SELECT id, status, error_code, error_message, updated_at FROM downloads ORDER BY id;"),
  );
  assert.equal(rows.length, 3);
  const byId = Object.fromEntries(rows.map((r) => [r.id, r]));
  for (const id of ["left-running", "left-queued"]) {
    assert.equal(byId[id].status, 4, id);
    assert.equal(byId[id].error_code, "INTERRUPTED", id);
    assert.equal(byId[id].error_message, "Ứng dụng đã đóng trước khi tải xong", id);
    assert.notEqual(byId[id].updated_at, before, id);
    assert.ok(Date.parse(byId[id].updated_at) >= Date.parse(now) - 1000, id);
  }
  assert.deepEqual(
    [byId.finished.status, byId.finished.error_code, byId.finished.updated_at],
    [1, null, before],
  );

  // The page counts the recent interrupted downloads and shows them in the history.
  assert.equal(await settledScreen(session), "main");
  await waitForElement(session, "main.home-main span", "2 lượt tải bị gián đoạn.");
  await press(session, TABS.replace(" span:not(.nav-count)", ""), "Lịch sử");
  await waitFor(async () => (await texts(session, ".history-list .hist-item strong")).length === 3, {
    what: "three history rows",
  });
  const shown = await session.execute(`
    return [...document.querySelectorAll(".history-list .hist-item")].map((li) => ({
      name: li.querySelector("strong").textContent,
      badge: li.querySelector(".badge").textContent,
    }));`);
  const badges = Object.fromEntries(shown.map((r) => [r.name, r.badge]));
  assert.equal(badges["Left running"], "Bị gián đoạn");
  assert.equal(badges["Left queued"], "Bị gián đoạn");
  assert.notEqual(badges.Finished, "Bị gián đoạn");
  assert.ok(existsSync(db));
});
