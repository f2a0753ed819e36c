import { installFakeBridge, deferred } from "../test/fakeBridge";
import { invoke, listen, currentWindowTarget, windowLabel } from "./bridge";

describe("invoke", () => {
  afterEach(() => {
    delete window.__MARQEN__;
  });

  it.each([
    ["a string", "DUPLICATE_ACTIVE", "DUPLICATE_ACTIVE"],
    ["an Error", new Error("Lỗi cơ sở dữ liệu: locked"), "Lỗi cơ sở dữ liệu: locked"],
    ["an object", { code: 1 }, '{"code":1}'],
  ])("rejects with the error text when the bridge rejects with %s", async (_kind, reason, text) => {
    installFakeBridge({ x: () => Promise.reject(reason) });
    await expect(invoke("x")).rejects.toBe(text);
  });

  it("resolves a command without a value with null", async () => {
    installFakeBridge({ x: () => undefined });
    await expect(invoke("x")).resolves.toBeNull();
  });

  it("rejects when there is no bridge", async () => {
    delete window.__MARQEN__;
    await expect(invoke("x")).rejects.toEqual(expect.any(String));
  });

  it("uses the bridge's window label", () => {
    installFakeBridge({}, "main");
    expect(windowLabel()).toBe("main");
    expect(currentWindowTarget()).toEqual({ kind: "Window", label: "main" });
  });
});

describe("listen", () => {
  it("registers the callback, listens with its id, and delivers payloads", async () => {
    const bridge = installFakeBridge();
    const seen: unknown[] = [];
    const stop = await listen("download-progress", (e) => seen.push(e.payload));
    const [[, args]] = bridge.calls("plugin:event|listen");
    expect(args).toEqual({ event: "download-progress", target: { kind: "Any" }, handler: expect.any(Number) });
    expect(bridge.callbackIds()).toEqual([args.handler]);
    bridge.emit("download-progress", { id: "a" });
    expect(seen).toEqual([{ id: "a" }]);
    await stop();
    expect(bridge.calls("plugin:event|unlisten")).toEqual([["plugin:event|unlisten", { event: "download-progress", eventId: 1 }]]);
    // The injected bridge no longer holds the callback.
    expect(bridge.callbackIds()).toEqual([]);
    bridge.emit("download-progress", { id: "b" });
    expect(seen).toHaveLength(1);
  });

  it("stops a listener asked to stop before listen answered as soon as the answer comes", async () => {
    const bridge = installFakeBridge();
    const answer = deferred<number>();
    bridge.on("plugin:event|listen", () => answer.promise);
    const seen: unknown[] = [];
    const pending = listen("ffmpeg-progress", (e) => seen.push(e.payload));
    const stopped = pending.then((stop) => stop());
    expect(bridge.calls("plugin:event|unlisten")).toHaveLength(0);
    answer.resolve(7);
    await stopped;
    expect(bridge.calls("plugin:event|unlisten")).toEqual([["plugin:event|unlisten", { event: "ffmpeg-progress", eventId: 7 }]]);
  });

  it("drops the callback when listen fails", async () => {
    const bridge = installFakeBridge({ "plugin:event|listen": () => Promise.reject("not allowed") });
    await expect(listen("x", () => undefined)).rejects.toBe("not allowed");
    expect(bridge.calls("plugin:event|unlisten")).toHaveLength(0);
    expect(bridge.callbackIds()).toEqual([]);
  });
});
