// Helpers that drive the page as a user does: find elements by selector and text, click them
// and type into them through WebDriver's own element commands, and read what the page shows.
import { copyFile, chmod, mkdir } from "node:fs/promises";
import path from "node:path";

import { invoke, waitFor } from "./harness.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

// The first element matching `selector` whose trimmed text is `text` (or includes it, with
// { partial: true }), or any match when no text is given; null when there is none.
const FIND = `
  const [selector, text, partial] = arguments;
  for (const el of document.querySelectorAll(selector)) {
    const t = (el.textContent || "").trim();
    if (text === null || (partial ? t.includes(text) : t === text)) return el;
  }
  return null;`;

export async function find(session, selector, text = null, { partial = false } = {}) {
  return session.execute(FIND, [selector, text, partial]);
}

// Waits for the element and answers its reference.
export async function element(session, selector, text = null, { partial = false, timeout = 60_000 } = {}) {
  return waitFor(async () => (await find(session, selector, text, { partial })) ?? false, {
    timeout,
    what: `${selector}${text === null ? "" : ` "${text}"`}`,
  });
}

export async function click(session, selector, text = null, options = {}) {
  const el = await element(session, selector, text, options);
  await clickElement(session, el, `clicking ${selector}${text === null ? "" : ` "${text}"`}`);
  return el;
}

// Puts the element in the middle of the view at once (away from the title bar and the toasts at
// the edges) and answers once it has stayed put for a few frames, then watches for the click
// that comes next. The page scrolls smoothly: a press aimed while the view still moves (the
// scroll of an earlier step still under way) lands beside the element.
const SETTLE_AND_WATCH = `
  const [el, done] = arguments;
  el.scrollIntoView({ block: "center", behavior: "instant" });
  const where = () => {
    const r = el.getBoundingClientRect();
    return [r.left, r.top, r.width, r.height, scrollX, scrollY].join(" ");
  };
  let finished = false;
  const finish = () => {
    if (finished) return;
    finished = true;
    const press = (window.__marqenPress = { hit: null });
    addEventListener("click", (e) => {
      const t = e.target;
      const name = t.getAttribute("class") ? "." + t.getAttribute("class").trim().replace(/\\s+/g, ".") : "";
      press.hit = { ok: el.contains(t), at: [e.clientX, e.clientY], on: t.tagName.toLowerCase() + name };
    }, { capture: true, once: true });
    done(el.tagName === "OPTION");
  };
  // A page that draws no frames (a hidden window) is not waited for.
  setTimeout(finish, 5000);
  let last = where(), since = performance.now(), frames = 0;
  const frame = (now) => {
    const here = where();
    if (here !== last) [last, since, frames] = [here, now, 0];
    else frames += 1;
    if (frames >= 3 && now - since >= 100) finish();
    else if (!finished) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);`;

// `step` names the click in the message of a click that gets no answer or lands elsewhere.
export async function clickElement(session, el, step = "a click") {
  // The driver selects an option without a pointer event; choose() waits for the value.
  const isOption = await session.executeAsync(SETTLE_AND_WATCH, [el], { step: `${step}: the element to stay put` });
  try {
    await session.command("POST", `/element/${el[ELEMENT]}/click`, {}, { step });
  } catch (error) {
    // WebKit's driver refuses some elements inside rows that re-render with every progress
    // event, or while a toast passes over them; the element's own click is the same press for
    // the page.
    if (error.error !== "element not interactable" && error.error !== "element click intercepted") throw error;
    await session.execute("arguments[0].focus(); arguments[0].click(); return true;", [el]);
    return;
  }
  if (isOption) return;
  const { hit } = (await session.execute("return window.__marqenPress;", [], { step: `${step}: where the press landed` })) ?? {};
  if (!hit || !hit.ok) {
    throw new Error(`${step}: the press ${hit ? `landed on ${hit.on} at (${hit.at})` : "reached no element"}, not on the element`);
  }
}

// Control-A, release the modifiers, Backspace: empties a field with the keyboard.
const SELECT_ALL_AND_DELETE = "\uE009a\uE000\uE003";
export const ENTER = "\uE007";

// Replaces the field's text by typing, as a user would (so the page sees input events), and
// waits until the field reads it, so that what comes next never races the last keys.
export async function type(session, selector, value) {
  const expected = value.replaceAll(ENTER, "\n");
  let read;
  // A number field reads as its number: the page turns an emptied one into "0", so typing "1"
  // leaves "01" there, which is 1.
  const reads = async (el) => {
    const [text, same] = await session.execute(
      `const [field, text] = arguments;
       return [field.value, field.type === "number" ? field.valueAsNumber === Number(text) : field.value === text];`,
      [el, expected],
    );
    read = text;
    return same;
  };
  const el = await click(session, selector);
  await typeInto(session, el, value, expected);
  try {
    await waitFor(() => reads(el), { timeout: 15_000, what: `${selector} to read ${JSON.stringify(expected)} after typing` });
  } catch (error) {
    throw new Error(`${error.message} (it reads ${JSON.stringify(read)})`);
  }
  return el;
}

async function typeInto(session, el, value, expected) {
  try {
    await session.command("POST", `/element/${el[ELEMENT]}/value`, { text: SELECT_ALL_AND_DELETE }, { step: "emptying a field" });
    if (value !== "") await session.command("POST", `/element/${el[ELEMENT]}/value`, { text: value }, { step: "typing into a field" });
  } catch (error) {
    if (error.error !== "element not interactable") throw error;
    // The same change as typing, for a field the driver will not type into: the native value
    // setter (React watches it) and an input event.
    await session.execute(`
      const [field, text] = arguments;
      const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, "value").set.call(field, text);
      field.dispatchEvent(new Event("input", { bubbles: true }));
      return true;`, [el, expected]);
  }
}

// Keys sent to the element (ENTER, for one).
export async function press(session, selector, keys) {
  const el = await element(session, selector);
  await session.command("POST", `/element/${el[ELEMENT]}/value`, { text: keys });
}

export async function value(session, selector) {
  return session.execute("const e = document.querySelector(arguments[0]); return e ? e.value : null;", [selector]);
}

// Picks the option with this value of a <select>.
export async function choose(session, selectSelector, value) {
  await click(session, `${selectSelector} option[value="${value}"]`);
  await waitFor(() => session.execute("return document.querySelector(arguments[0]).value === arguments[1];", [selectSelector, value]), {
    what: `${selectSelector} = ${value}`,
  });
}

export async function texts(session, selector) {
  return session.execute("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim());", [selector]);
}

export async function count(session, selector) {
  return session.execute("return document.querySelectorAll(arguments[0]).length;", [selector]);
}

// Waits until some element matching `selector` shows `text` (whole, or a part with partial).
export async function waitText(session, selector, text, { partial = false, timeout = 60_000 } = {}) {
  return element(session, selector, text, { partial, timeout });
}

export async function waitGone(session, selector, text = null, { partial = false, timeout = 60_000 } = {}) {
  return waitFor(async () => (await find(session, selector, text, { partial })) === null, {
    timeout,
    what: `${selector}${text === null ? "" : ` "${text}"`} to go`,
  });
}

// The converter is put where the program keeps the one it fetched, so nothing is downloaded.
export async function installConverter(env) {
  const folder = path.join(env.dataDir, "ffmpeg");
  await mkdir(folder, { recursive: true });
  const target = path.join(folder, "ffmpeg");
  await copyFile("/usr/bin/ffmpeg", target);
  await chmod(target, 0o755);
  return target;
}

export async function settings(session) {
  const reply = await invoke(session, "get_settings");
  if (!("ok" in reply)) throw new Error(`get_settings failed: ${reply.err}`);
  return reply.ok;
}

export async function changeSettings(session, changes) {
  const reply = await invoke(session, "set_settings", { settings: { ...(await settings(session)), ...changes } });
  if (!("ok" in reply)) throw new Error(`set_settings failed: ${reply.err}`);
  return reply.ok;
}

// Opens the program on a fresh data folder and passes the terms gate and the first-run card
// by clicking through them. The language is stored first; accepting the terms answers the
// stored settings, so the main view comes up in that language. The terms gate shows only once
// the page's start-up theme write has been answered: storing the language earlier would race
// with that write, which sends the whole record as the page loaded it. Without `keptConverter`
// the program has only the system's ffmpeg on its PATH.
export async function openMainView(env, { language = "en", keptConverter = true } = {}) {
  if (keptConverter) await installConverter(env);
  const session = await env.openSession();
  const termsBox = await element(session, ".gate-card input[type=checkbox]");
  await changeSettings(session, { language });
  await clickElement(session, termsBox);
  await waitFor(() => session.execute("return !document.querySelector('.gate-card .btn-primary').disabled;"), {
    what: "the accept button",
  });
  await click(session, ".gate-card .btn-primary");
  await click(session, ".onboard-card .btn-primary");
  await element(session, "nav.top-tabs");
  return session;
}

export async function openTab(session, label) {
  // A tab's text may carry its count badge after the label.
  await click(session, "nav.top-tabs .top-tab", label, { partial: true });
  await element(session, "nav.top-tabs .top-tab.active", label, { partial: true });
}
