// The real program under Xvfb: the window "main", its page, its size rules and its events.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { test } from "node:test";

import { BRAND_SELECTOR, Environment, grabScreen, invoke, pageBrand, processAlive, waitFor } from "./lib/harness.mjs";

test("the window main opens 1120 by 760 with the embedded page rendered", async (t) => {
  const env = await Environment.start();
  t.after(() => env.stop());
  const session = await env.openSession();

  assert.equal(await session.url(), "marqen://localhost/index.html");
  assert.equal(await pageBrand(session), "Marqen");
  const page = await session.execute(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { label: window.__MARQEN__.label, brand: { x: r.x, y: r.y, width: r.width, height: r.height } };`,
    [BRAND_SELECTOR],
  );
  assert.equal(page.label, "main");

  const rect = await session.windowRect();
  assert.equal(rect.width, 1120);
  assert.equal(rect.height, 760);
  // The X server knows one shown window of that size, titled from the window settings (not
  // from the document).
  const x = (...args) => execFileSync("xdotool", args, { env: { ...process.env, DISPLAY: env.display } }).toString();
  const shownWindows = x("search", "--onlyvisible", "--name", "^Marqen$").trim().split("\n");
  assert.equal(shownWindows.length, 1);
  assert.equal(x("getwindowname", shownWindows[0]).trim(), "Marqen");
  assert.match(x("getwindowgeometry", shownWindows[0]), /Geometry: 1120x760/);
  // No system frame: the window asks the window manager for no decorations.
  const hints = execFileSync("xprop", ["-id", shownWindows[0], "_MOTIF_WM_HINTS"], {
    env: { ...process.env, DISPLAY: env.display },
  }).toString();
  assert.match(hints, /= 0x2, 0x0, 0x0/);

  // What the X server shows: the window's area is painted by the page (not the bare root
  // window), and the product name's box in the title bar holds its glyphs. The
  // first frame may still be on its way, so look until it has come.
  const shown = await waitFor(
    async () => {
      const screen = await grabScreen(env.display);
      const root = screen.pixel(screen.width - 1, screen.height - 1);
      let painted = 0;
      let total = 0;
      for (let y = rect.y + 10; y < rect.y + rect.height - 10; y += 20) {
        for (let x = rect.x + 10; x < rect.x + rect.width - 10; x += 20) {
          total += 1;
          if (screen.pixel(x, y) !== root) painted += 1;
        }
      }
      const colours = new Set();
      for (let y = Math.ceil(page.brand.y); y < page.brand.y + page.brand.height; y += 1) {
        for (let x = Math.ceil(page.brand.x); x < page.brand.x + page.brand.width; x += 1) {
          colours.add(screen.pixel(rect.x + x, rect.y + y));
        }
      }
      const result = { painted: painted / total, colours: colours.size };
      return result.painted > 0.95 && result.colours > 2 ? result : undefined;
    },
    { timeout: 30_000, interval: 250, what: "the page to show on the screen" },
  );
  assert.ok(shown.painted > 0.95 && shown.colours > 2);
});

test("the window keeps its minimum size and tells its listeners of every resize", async (t) => {
  const env = await Environment.start();
  t.after(() => env.stop());
  const session = await env.openSession();

  // Two listeners of the window's resize event; the second is stopped before the resizes.
  const ids = await session.executeAsync(`
    const done = arguments[0];
    const bridge = window.__MARQEN__;
    window.__kept = [];
    window.__dropped = [];
    const target = { target: { kind: "Window", label: bridge.label } };
    Promise.all([
      bridge.listen(bridge.RESIZE_EVENT, (e) => window.__kept.push(e), target),
      bridge.listen(bridge.RESIZE_EVENT, (e) => window.__dropped.push(e), target),
    ]).then(async ([keep, drop]) => { await drop(); done(bridge.RESIZE_EVENT); }, (e) => done({ err: e }));`);
  assert.equal(ids, "marqen://resize");

  const small = await session.setWindowRect({ width: 400, height: 300 });
  assert.deepEqual([small.width, small.height], [880, 600]);
  const first = await waitFor(() => session.execute("return window.__kept.length >= 1 && window.__kept;"), {
    what: "a resize event",
  });
  assert.equal(first[0].event, "marqen://resize");
  assert.equal(typeof first[0].id, "number");
  assert.deepEqual(first[0].payload, { width: 880, height: 600 });

  const large = await session.setWindowRect({ width: 1000, height: 700 });
  assert.deepEqual([large.width, large.height], [1000, 700]);
  const events = await waitFor(() => session.execute("return window.__kept.length >= 2 && window.__kept;"), {
    what: "a second resize event",
  });
  assert.deepEqual(events[1].payload, { width: 1000, height: 700 });
  assert.deepEqual(await session.execute("return window.__dropped;"), []);
});

test("the close command ends the program, and localStorage survives the restart", async (t) => {
  const env = await Environment.start();
  t.after(() => env.stop());
  const first = await env.openSession();
  const pid = env.programPid();
  assert.equal(await first.execute("localStorage.setItem('marqen_onboarded_v1', '1'); return true;"), true);

  // Fire and forget, after this script has answered; the driver may still lose the race with
  // the closing window, which is fine: the program ending is what counts.
  await first
    .execute("setTimeout(() => window.__MARQEN__.invoke('plugin:window|close', { label: 'main' }), 0); return true;")
    .catch(() => {});
  await waitFor(() => !processAlive(pid), { what: "the program to end" });
  await env.dropSession(first);

  const second = await env.openSession();
  assert.equal(await second.execute("return localStorage.getItem('marqen_onboarded_v1');"), "1");
  const reply = await invoke(second, "plugin:window|is_maximized", { label: "main" });
  assert.deepEqual(reply, { ok: false });
});

test("the real pointer resizes the frameless window by its borders and moves it by a drag region", async (t) => {
  const env = await Environment.start();
  t.after(() => env.stop());
  const session = await env.openSession();
  const pointer = (...args) => execFileSync("xdotool", args, { env: { ...process.env, DISPLAY: env.display } });
  const rectIs = (want) => async () => {
    const r = await session.windowRect();
    return Object.entries(want).every(([k, v]) => r[k] === v) ? r : undefined;
  };
  const start = await session.windowRect();
  assert.deepEqual(start, { x: 0, y: 0, width: 1120, height: 760 });

  // A resize follows the pointer only once the window manager has taken it over, which can be
  // after the first motions that follow the press: nudge until the size changes, then go.
  const pressAndNudge = async (x, y, dx, dy, started, what) => {
    pointer("mousemove", String(x), String(y), "mousedown", "1");
    let step = 0;
    await waitFor(
      async () => {
        step += 1;
        pointer("mousemove", String(x + dx * step), String(y + dy * step));
        return started(await session.windowRect());
      },
      { interval: 200, what },
    );
  };
  // The bottom-right corner, pulled far inwards: the window stops at its minimum size.
  await pressAndNudge(1117, 757, -1, -1, (r) => r.width < 1120, "the corner resize to start");
  pointer("mousemove", "300", "200");
  await waitFor(rectIs({ width: 880, height: 600 }), { what: "the corner resize" });
  pointer("mouseup", "1");
  // The right edge alone, outwards.
  await pressAndNudge(877, 300, 1, 0, (r) => r.width > 880, "the edge resize to start");
  pointer("mousemove", "950", "300");
  await waitFor(rectIs({ width: 953, height: 600 }), { what: "the edge resize" });
  pointer("mouseup", "1");

  // The page's title bar is a drag region: a press on its empty middle and a move carry the
  // window along.
  await pageBrand(session);
  const bar = await session.execute(`
    const header = document.querySelector("header.titlebar");
    const r = header.getBoundingClientRect();
    return header.hasAttribute("data-marqen-drag-region") && { y: r.y + r.height / 2 };`);
  assert.ok(bar, "the title bar is not a drag region");
  const barY = Math.round(bar.y);
  pointer("mousemove", "500", String(barY), "mousedown", "1");
  // The move starts with the first motion after the press; nudge until the window follows.
  let step = 0;
  await waitFor(
    async () => {
      step += 1;
      pointer("mousemove", String(500 + step), String(barY + step));
      return (await session.windowRect()).x > 0;
    },
    { interval: 200, what: "the window to follow the pointer" },
  );
  pointer("mousemove", "600", String(barY + 80));
  const moved = await waitFor(rectIs({ x: 100, y: 80 }), { what: "the window to move" });
  pointer("mouseup", "1");
  assert.deepEqual([moved.width, moved.height], [953, 600]);

  // A double press on the title bar toggles the window (the bridge sends
  // internal_toggle_maximize); the dblclick that the same gesture fires does not reach the
  // page, so the page's own handler cannot toggle a second time. Elsewhere dblclick arrives.
  await session.execute(`
    window.__dblclicks = [];
    document.addEventListener("dblclick", (e) => window.__dblclicks.push(e.target.tagName), true);
    return true;`);
  pointer("mousemove", "600", String(80 + barY), "click", "--repeat", "2", "--delay", "80", "1");
  pointer("mousemove", "600", "500", "click", "--repeat", "2", "--delay", "80", "1");
  await waitFor(() => session.execute("return window.__dblclicks.length >= 1;"), { what: "the second double click" });
  const clicks = await session.execute("return window.__dblclicks;");
  assert.equal(clicks.length, 1);
  assert.notEqual(clicks[0], "HEADER");
});
