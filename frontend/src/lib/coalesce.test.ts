import { deferred } from "../test/fakeBridge";
import { coalesce, spaced } from "./coalesce";

describe("coalesce", () => {
  it("runs once for a call alone and once more for every burst of calls during a run", async () => {
    const runs: Array<ReturnType<typeof deferred<void>>> = [];
    const reload = coalesce(() => {
      const run = deferred<void>();
      runs.push(run);
      return run.promise;
    });

    const first = reload();
    expect(runs).toHaveLength(1);
    // Three calls while the first run is under way: one run after it, not three.
    const later = [reload(), reload(), reload()];
    expect(runs).toHaveLength(1);
    runs[0].resolve();
    await vi.waitFor(() => expect(runs).toHaveLength(2));
    // A call during that second run asks for a third.
    reload();
    runs[1].resolve();
    await vi.waitFor(() => expect(runs).toHaveLength(3));
    runs[2].resolve();
    await Promise.all([first, ...later]);
    expect(runs).toHaveLength(3);

    // Idle again: the next call starts a run at once.
    void reload();
    expect(runs).toHaveLength(4);
    runs[3].resolve();
  });

  it("starts afresh after a run that failed", async () => {
    let n = 0;
    const reload = coalesce(async () => {
      n += 1;
      if (n === 1) throw new Error("locked");
    });
    await expect(reload()).rejects.toThrow("locked");
    await reload();
    expect(n).toBe(2);
  });
});

describe("spaced", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("runs at once after a quiet while, then at most once a period, and always after the last call", () => {
    const run = vi.fn();
    const s = spaced(run, 1000);
    s.call();
    expect(run).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(100);
    s.call();
    vi.advanceTimersByTime(400);
    s.call();
    expect(run).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(500); // the period's end: one run for both calls
    expect(run).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(200);
    s.call();
    vi.advanceTimersByTime(799);
    expect(run).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(1);
    expect(run).toHaveBeenCalledTimes(3);
    vi.advanceTimersByTime(5000); // nothing asked meanwhile: no run
    expect(run).toHaveBeenCalledTimes(3);
    s.call();
    expect(run).toHaveBeenCalledTimes(4);
  });

  it("forgets a waiting call when cancelled", () => {
    const run = vi.fn();
    const s = spaced(run, 1000);
    s.call();
    s.call();
    s.cancel();
    vi.advanceTimersByTime(2000);
    expect(run).toHaveBeenCalledTimes(1);
  });
});
