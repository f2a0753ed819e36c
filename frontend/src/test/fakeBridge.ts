import { vi } from "vitest";

// A stand-in for the shell's injected bridge: commands are answered by the test's handlers,
// listen/unlisten are kept like the shell keeps them, and emit() delivers an event the way the
// shell does (to every registered callback of a live listener of that event).

export type Handler = (args: Record<string, unknown>) => unknown;

interface Listener {
  event: string;
  eventId: number;
  callbackId: number;
}

export interface FakeBridge {
  invoke: ReturnType<typeof vi.fn>;
  /** Calls made, as [command, args], in order. */
  calls(command?: string): Array<[string, Record<string, unknown>]>;
  emit(event: string, payload: unknown): void;
  /** Ids of the page callbacks still registered with the bridge. */
  callbackIds(): number[];
  listeners(event?: string): Listener[];
  on(command: string, handler: Handler): void;
}

export function installFakeBridge(handlers: Record<string, Handler> = {}, label = "main"): FakeBridge {
  const table: Record<string, Handler> = { ...handlers };
  const callbacks = new Map<number, (message: unknown) => void>();
  let live: Listener[] = [];
  let nextCallback = 1;
  let nextEvent = 1;

  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown>) => {
    if (cmd === "plugin:event|listen" && !table[cmd]) {
      const listener = { event: String(args.event), eventId: nextEvent++, callbackId: Number(args.handler) };
      live.push(listener);
      return listener.eventId;
    }
    if (cmd === "plugin:event|unlisten" && !table[cmd]) {
      live = live.filter((l) => !(l.event === args.event && l.eventId === args.eventId));
      return null;
    }
    const handler = table[cmd];
    if (!handler) throw `unexpected command ${cmd}`;
    return handler(args);
  });

  window.__MARQEN__ = {
    invoke: (cmd, args) => invoke(cmd, args),
    transformCallback: (fn) => {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback: (id) => {
      callbacks.delete(id);
    },
    label,
  };

  return {
    invoke,
    calls: (command) =>
      (invoke.mock.calls as Array<[string, Record<string, unknown>]>).filter(([cmd]) => !command || cmd === command),
    emit: (event, payload) => {
      for (const l of live.filter((x) => x.event === event)) {
        callbacks.get(l.callbackId)?.({ event, id: l.eventId, payload });
      }
    },
    callbackIds: () => [...callbacks.keys()],
    listeners: (event) => live.filter((l) => !event || l.event === event),
    on: (command, handler) => {
      table[command] = handler;
    },
  };
}

/** A promise with its resolve and reject exposed, to answer a command when the test wants. */
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
