/**
 * A task that is asked for again and again (a reload after every final event of a batch) but
 * whose runs all end the same way: at most one run is under way, and however many calls come
 * while it runs, they make one more run after it. That run starts after the last call, so what
 * it leaves is what a run for every call would have left. The promise answered settles when
 * the run that covers the call has ended. The task handles its own failures.
 */
export function coalesce(task: () => Promise<unknown>): () => Promise<void> {
  let running: Promise<void> | null = null;
  let again = false;
  return () => {
    if (running) {
      again = true;
      return running;
    }
    running = (async () => {
      try {
        do {
          again = false;
          await task();
        } while (again);
      } finally {
        running = null;
      }
    })();
    return running;
  };
}

/**
 * Calls `run` at once when no call went through in the last `ms`, otherwise once at the end of
 * those `ms` for all the calls made meanwhile: a stream of calls runs it at most once per `ms`,
 * and the last call of a stream always has a run after it.
 */
export function spaced(run: () => void, ms: number): { call: () => void; cancel: () => void } {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let pending = false;
  const wait = () => {
    timer = setTimeout(() => {
      timer = null;
      if (!pending) return;
      pending = false;
      run();
      wait();
    }, ms);
  };
  return {
    call: () => {
      if (timer !== null) {
        pending = true;
        return;
      }
      run();
      wait();
    },
    cancel: () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      pending = false;
    },
  };
}
