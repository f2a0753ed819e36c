// The page's only contact with the shell's injected bridge. Everything else in the page goes
// through invoke/listen here, so a change of the bridge's shape stays in this file.

export interface BridgeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

interface InjectedBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  transformCallback(fn: (message: unknown) => void): number;
  unregisterCallback(id: number): void;
  label: string;
}

declare global {
  interface Window {
    __MARQEN__?: InjectedBridge;
  }
}

/** The shell's resize event of a window; it carries the new size, which the page does not read. */
export const WINDOW_RESIZE_EVENT = "marqen://resize";

const DEFAULT_WINDOW_LABEL = "main";

export type ListenTarget = { kind: "Any" } | { kind: "Window"; label: string };

export const ANY_TARGET: ListenTarget = { kind: "Any" };

function bridge(): InjectedBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__MARQEN__;
}

/** The label of the window the page runs in. */
export function windowLabel(): string {
  return bridge()?.label || DEFAULT_WINDOW_LABEL;
}

export function currentWindowTarget(): ListenTarget {
  return { kind: "Window", label: windowLabel() };
}

/** Turns whatever a failed call rejected with into the error text the callers compare. */
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason === undefined || reason === null) return "";
  try {
    return typeof reason === "object" ? JSON.stringify(reason) : String(reason);
  } catch {
    return String(reason);
  }
}

/**
 * Calls a command of the program or of the shell. Resolves with the reply (null for a command
 * without a value) and rejects with the error text as a string.
 */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject("the shell bridge is not available");
  let reply: Promise<unknown>;
  try {
    reply = b.invoke(cmd, args);
  } catch (reason) {
    return Promise.reject(errorText(reason));
  }
  return Promise.resolve(reply).then(
    (value) => (value === undefined ? null : value) as T,
    (reason: unknown) => Promise.reject(errorText(reason)),
  );
}

export type Unlisten = () => Promise<void>;

/**
 * Subscribes handler to an event. The returned promise settles with the listen call: it resolves
 * with the function that stops the subscription, or rejects (and the callback is dropped) when
 * the shell refused to listen.
 *
 * Stopping drops the page's callback first (and unregisters it from the injected bridge, which
 * would otherwise keep it for the life of the page) and only then asks the shell to unlisten, so
 * no event reaches a handler after its stop has run. A caller that wants to stop before the
 * listen call has answered waits for this promise and stops then.
 */
export function listen<T>(
  event: string,
  handler: (message: BridgeEvent<T>) => void,
  target: ListenTarget = ANY_TARGET,
): Promise<Unlisten> {
  const b = bridge();
  if (!b) return Promise.reject("the shell bridge is not available");
  let live = true;
  const callbackId = b.transformCallback((message) => {
    if (live) handler(message as BridgeEvent<T>);
  });
  const drop = () => {
    live = false;
    b.unregisterCallback(callbackId);
  };
  return invoke<number>("plugin:event|listen", { event, target, handler: callbackId }).then(
    (eventId) => {
      let stopped = false;
      return async () => {
        if (stopped) return;
        stopped = true;
        drop();
        await unlisten(event, eventId);
      };
    },
    (reason: unknown) => {
      drop();
      return Promise.reject(reason);
    },
  );
}

/** Tells the shell to stop delivering a listener; the page's callback must be dropped already. */
export function unlisten(event: string, eventId: number): Promise<void> {
  return invoke<null>("plugin:event|unlisten", { event, eventId }).then(() => undefined);
}

/**
 * Subscribes for the lifetime of a component: returns a cleanup that stops the subscription as
 * soon as the listen call has answered. Failures are ignored: the page then lives without it.
 */
export function subscribe<T>(
  event: string,
  handler: (message: BridgeEvent<T>) => void,
  target: ListenTarget = ANY_TARGET,
): () => void {
  const pending = listen(event, handler, target);
  pending.catch(() => undefined);
  return () => {
    pending.then((stop) => stop()).catch(() => undefined);
  };
}
