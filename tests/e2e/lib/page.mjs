// Helpers for driving the page as a user would: find elements by selector and text, press
// them with WebDriver's element click (a real pointer event in the web view), wait for texts.
import { execFileSync, spawn } from "node:child_process";

import { waitFor } from "./harness.mjs";

const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

function elementId(element) {
  const id = element && element[ELEMENT_KEY];
  if (!id) throw new Error(`not an element reference: ${JSON.stringify(element)}`);
  return id;
}

// The first element matching `selector` whose trimmed text (or accessible label, when `text`
// is given as { label }) equals `text`, or null. Without `text`, the first match.
export function findElement(session, selector, text) {
  return session.execute(
    `const [selector, text] = arguments;
     for (const el of document.querySelectorAll(selector)) {
       if (text === null) return el;
       if (typeof text === "string" && el.textContent.trim() === text) return el;
       if (text && typeof text === "object" && el.getAttribute("aria-label") === text.label) return el;
     }
     return null;`,
    [selector, text ?? null],
  );
}

// Waits until such an element exists and returns its reference.
export function waitForElement(session, selector, text, { timeout = 60_000 } = {}) {
  const what = describe(selector, text);
  return waitFor(async () => (await findElement(session, selector, text)) ?? undefined, { timeout, what });
}

// `step` names the press in the message of a click that gets no answer.
export function click(session, element, step = "a click") {
  return session.command("POST", `/element/${elementId(element)}/click`, {}, { step });
}

function describe(selector, text) {
  return text === undefined ? selector : `${selector} ${JSON.stringify(text)}`;
}

// Waits for the element and presses it.
export async function press(session, selector, text) {
  const element = await waitForElement(session, selector, text);
  await click(session, element, `pressing ${describe(selector, text)}`);
  return element;
}

// Waits for the element and sends the press without waiting for its answer: for a press that
// hides or closes the window, which WebKit's driver may answer only once the window is shown
// again, or never. Answers { answered }, the click command's promise.
export async function pressUnanswered(session, selector, text) {
  const element = await waitForElement(session, selector, text);
  const answered = click(session, element, `pressing ${describe(selector, text)}`);
  answered.catch(() => {});  // looked at, if at all, by the caller
  return { answered };
}

export function isEnabled(session, element) {
  return session.command("GET", `/element/${elementId(element)}/enabled`);
}

// The trimmed texts of every element matching `selector`, in document order.
export function texts(session, selector) {
  return session.execute(
    "return [...document.querySelectorAll(arguments[0])].map((el) => el.textContent.trim());",
    [selector],
  );
}

// The values of attribute `name` on every element matching `selector`.
export function attributes(session, selector, name) {
  return session.execute(
    "return [...document.querySelectorAll(arguments[0])].map((el) => el.getAttribute(arguments[1]));",
    [selector, name],
  );
}

// Which screen the page shows: "loading", "terms", "onboarding", "main", or null before React
// has rendered.
export function currentScreen(session) {
  return session.execute(`
    if (document.querySelector("#root .loading")) return "loading";
    if (document.querySelector("#root .gate .onboard-card")) return "onboarding";
    if (document.querySelector("#root .gate .gate-card")) return "terms";
    if (document.querySelector("#root nav.top-tabs")) return "main";
    return null;`);
}

// Waits until the page has settled on a screen other than the loading screen.
export function settledScreen(session) {
  return waitFor(
    async () => {
      const screen = await currentScreen(session);
      return screen && screen !== "loading" ? screen : undefined;
    },
    { what: "the page to leave the loading screen" },
  );
}

export function dataTheme(session) {
  return session.execute("return document.documentElement.getAttribute('data-theme');");
}

// --- The X side ------------------------------------------------------------------------------

// An X client run to its end; one that has not ended in 30 s (`xdotool ... --sync` waiting for
// a window manager that never acts) fails, naming itself.
export function x11(env, command, ...args) {
  try {
    return execFileSync(command, args, {
      env: { ...process.env, DISPLAY: env.display },
      stdio: ["ignore", "pipe", "pipe"],
      timeout: 30_000,
    }).toString();
  } catch (error) {
    if (error.code === "ETIMEDOUT") throw new Error(`${command} ${args.join(" ")}: not done in 30 s`);
    throw error;
  }
}

// A window manager on the test's display (bare Xvfb has none, so nothing could be maximised
// or minimised). It belongs to the environment and ends with it.
export async function startWindowManager(env) {
  const child = spawn("openbox", ["--sm-disable"], { detached: true, env: env.env, stdio: "ignore" });
  env.children.push(child);
  let ended = null;
  child.on("exit", (code) => (ended = code));
  // A manager that follows the EWMH names itself on the root window once it runs.
  await waitFor(
    () => {
      if (ended !== null) throw new Error(`openbox ended (${ended})`);
      return /window id # 0x/.test(x11(env, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"));
    },
    { timeout: 30_000, what: "the window manager" },
  );
  return child;
}

// The X window of the program's top-level window, found by its title.
export function programWindow(env) {
  return waitFor(
    () => {
      const out = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Marqen$"], {
        env: { ...process.env, DISPLAY: env.display },
      }).toString().trim();
      const ids = out ? out.split("\n") : [];
      return ids.length === 1 ? ids[0] : undefined;
    },
    { timeout: 30_000, what: "the program's window on the X display" },
  );
}

// The window's _NET_WM_STATE atoms, e.g. ["_NET_WM_STATE_MAXIMIZED_VERT", ...].
export function netWmState(env, windowId) {
  const out = x11(env, "xprop", "-id", windowId, "_NET_WM_STATE");
  const match = out.match(/=\s*(.*)$/m);
  return match ? match[1].split(",").map((s) => s.trim()).filter(Boolean) : [];
}

// The ICCCM state: "Normal", "Iconic" or "Withdrawn" (null when the window has none or is gone).
export function wmState(env, windowId) {
  try {
    const out = x11(env, "xprop", "-id", windowId, "WM_STATE");
    const match = out.match(/window state: (\w+)/);
    return match ? match[1] : null;
  } catch {
    return null;
  }
}

export function windowExists(env, windowId) {
  try {
    x11(env, "xwininfo", "-id", windowId);
    return true;
  } catch {
    return false;
  }
}
