/*
 * Marqen page bridge: injected by the shell into the app's own page at document start, before
 * any script of the page runs. The page reaches the rest of the program only through it.
 *
 * window.__MARQEN__ (read-only, frozen):
 *
 *   label: string
 *       The label of the window the page lives in ("main").
 *
 *   RESIZE_EVENT: "marqen://resize"
 *       The window-resize event. The shell sends it to the listeners of the window whenever
 *       the window's size changes and when it is maximised or restored; the payload is
 *       { width, height } in logical pixels.
 *
 *   invoke(cmd: string, args?: object): Promise<any>
 *       Calls a command: a program command ("get_settings") or a shell command
 *       ("plugin:window|minimize"). `args` is one JSON object of named arguments (default {}).
 *       Resolves with the reply as JSON (null for a command without a value); rejects with
 *       the error value, which is the error text as a string for every program and shell
 *       failure (refused, not found, bad arguments).
 *
 *   transformCallback(fn: (value) => void, once?: boolean): number
 *       Registers a page callback and returns its id (what "plugin:event|listen" takes as
 *       `handler`). A `once` callback is dropped after its first call.
 *
 *   unregisterCallback(id: number): void
 *       Drops a registered callback; events for it are ignored from then on.
 *
 *   listen(event: string, handler: (e) => void, options?: { target?: Target }): Promise<() => Promise<void>>
 *       Registers `handler`, sends "plugin:event|listen" with { event, target, handler: id }
 *       and resolves with the unlisten function once the shell has answered. `target` is
 *       { kind: "Any" } (the default: broadcast events such as "download-progress") or
 *       { kind: "Window", label } (events of one window, such as RESIZE_EVENT).
 *       The unlisten function drops the callback first, then sends "plugin:event|unlisten".
 *       If the listen call fails, the callback is dropped and the promise rejects.
 *       Each event reaches `handler` as { event: string, id: number, payload: any }, where
 *       `id` is the listener id the shell answered.
 *
 *   unlisten(event: string, eventId: number): Promise<null>
 *       Sends "plugin:event|unlisten" for a listener id (the page drops its callback itself).
 *
 * Drag regions: an element that carries the attribute data-marqen-drag-region is a handle by
 * which the window is moved. A left press directly on it (not on a child without the
 * attribute) followed by a pointer move sends "plugin:window|start_dragging" while the button
 * is still down; the second press of a double click sends
 * "plugin:window|internal_toggle_maximize", and the dblclick event that the same double click
 * then fires is stopped before it reaches the page, so the gesture toggles the window once.
 */
(() => {
  "use strict";
  if (window.__MARQEN__) return;

  const LABEL = "__MARQEN_WINDOW_LABEL__";
  const RESIZE_EVENT = "marqen://resize";
  const DRAG_ATTRIBUTE = "data-marqen-drag-region";

  // Taken before any page script runs, so the page cannot swap the channel under us.
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.marqen;
  const post = channel ? channel.postMessage.bind(channel) : null;
  const stringify = JSON.stringify;
  const parse = JSON.parse;

  const callbacks = new Map();
  let nextCallbackId = 1;

  function errorText(error) {
    if (typeof error === "string") return error;
    if (error && typeof error.message === "string") return error.message;
    return String(error);
  }

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      if (!post) {
        reject("the shell bridge is not available");
        return;
      }
      let message;
      try {
        message = stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (error) {
        reject(errorText(error));
        return;
      }
      post(message).then(
        (reply) => {
          let envelope;
          try {
            envelope = typeof reply === "string" ? parse(reply) : null;
          } catch (_) {
            envelope = null;
          }
          if (!envelope || typeof envelope !== "object") reject(`the shell gave no answer to ${cmd}`);
          else if (envelope.ok) resolve(envelope.value);
          else reject(envelope.error);
        },
        (error) => reject(errorText(error)),
      );
    });
  }

  function transformCallback(fn, once) {
    const id = nextCallbackId++;
    callbacks.set(id, { fn, once: Boolean(once) });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function unlisten(event, eventId) {
    return invoke("plugin:event|unlisten", { event, eventId });
  }

  async function listen(event, handler, options) {
    const target = options && options.target !== undefined ? options.target : { kind: "Any" };
    const handlerId = transformCallback(handler);
    let eventId;
    try {
      eventId = await invoke("plugin:event|listen", { event, target, handler: handlerId });
    } catch (error) {
      unregisterCallback(handlerId);
      throw error;
    }
    return async () => {
      unregisterCallback(handlerId);
      await unlisten(event, eventId);
    };
  }

  // Called by the shell: hands one event to each [listenerId, callbackId] pair.
  function deliver(event, targets, payload) {
    for (const [id, callbackId] of targets) {
      const entry = callbacks.get(callbackId);
      if (!entry) continue;
      if (entry.once) callbacks.delete(callbackId);
      try {
        entry.fn({ event, id, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  // Drag regions. The move starts on the first pointer move after the press, so a click or
  // the first press of a double click never hands the pointer to the window manager.
  let pendingDrag = false;
  let swallowDblclick = false;
  const onDragHandle = (e) => e.target instanceof Element && e.target.hasAttribute(DRAG_ATTRIBUTE);
  const ignore = () => {};

  window.addEventListener(
    "mousedown",
    (e) => {
      pendingDrag = false;
      swallowDblclick = false;
      if (e.button !== 0 || !onDragHandle(e)) return;
      if (e.detail === 2) {
        swallowDblclick = true;
        invoke("plugin:window|internal_toggle_maximize").catch(ignore);
      } else {
        pendingDrag = true;
      }
    },
    true,
  );
  window.addEventListener(
    "mousemove",
    (e) => {
      if (!pendingDrag) return;
      pendingDrag = false;
      if ((e.buttons & 1) === 1) invoke("plugin:window|start_dragging").catch(ignore);
    },
    true,
  );
  window.addEventListener("mouseup", () => (pendingDrag = false), true);
  window.addEventListener(
    "dblclick",
    (e) => {
      if (!swallowDblclick) return;
      swallowDblclick = false;
      e.stopImmediatePropagation();
    },
    true,
  );

  const api = Object.freeze({
    label: LABEL,
    RESIZE_EVENT,
    invoke,
    transformCallback,
    unregisterCallback,
    listen,
    unlisten,
    _deliver: deliver,
  });
  Object.defineProperty(window, "__MARQEN__", { value: api, writable: false, configurable: false, enumerable: false });
})();
