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
