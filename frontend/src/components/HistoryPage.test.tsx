import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type { DownloadRecord } from "../api/types";
import { translate, type TextKey } from "../i18n/texts";
import { deferred, installFakeBridge, type FakeBridge, type Handler } from "../test/fakeBridge";
import { firstPageFromNewest, historyActionText, HistoryPage, recordFilePath } from "./HistoryPage";

const en = (key: TextKey) => translate("en", key);

const rec = (i: number, more: Partial<DownloadRecord> = {}): DownloadRecord => ({
  id: `r${i}`,
  name: `Record ${i}`,
  status: 1,
  created_at: "2025-01-10T12:00:00+00:00",
  path: "/home/u/Downloads/Marqen",
  file_name: `r${i}.mp4`,
  size: 1536,
  ...more,
});

const many = (n: number, from = 0) => Array.from({ length: n }, (_, i) => rec(from + i));

type ListArgs = { query: string | null; limit: number; offset: number };

describe("history rules", () => {
  it.each([
    [{ path: "/home/u/Marqen", file_name: "a.mp4" }, "/home/u/Marqen/a.mp4"],
    [{ path: "/home/u/Marqen/", file_name: "a.mp4" }, "/home/u/Marqen/a.mp4"],
    [{ path: "/home/u/Marqen", file_name: null }, undefined],
    [{ path: "", file_name: "a.mp4" }, undefined],
    [{ path: null, file_name: "a.mp4" }, undefined],
  ])("recordFilePath(%j) is %j", (record, path) => {
    expect(recordFilePath(record)).toBe(path);
  });

  it.each([
    ["DOWNLOAD_ACTIVE", en("errDOWNLOAD_ACTIVE")],
    ["DUPLICATE_ACTIVE", en("errDUPLICATE_ACTIVE")],
    ["DISK_FULL: No space left on device (os error 28)", en("errDISK_FULL")],
    ["BATCH_LIMIT_EXCEEDED", "BATCH_LIMIT_EXCEEDED"],
    ["download_active", "download_active"],
    ["Không tìm thấy bản ghi", "Không tìm thấy bản ghi"],
  ])("an action failure %j shows %j", (failure, text) => {
    expect(historyActionText("en", failure)).toBe(text);
  });
});

describe("the first page from App's newest records", () => {
  const ids = (records: DownloadRecord[] | undefined) => records?.map((r) => r.id);
  // 150 final records; App's list holds the first 100, record r0 now completed instead of running.
  const shown = [rec(0, { status: 0 }), ...many(149, 1)];
  const newest = [rec(0), ...many(99, 1)];
  const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => `r${from + i}`);

  it.each([
    ["only the newest changed", newest, shown, range(0, 150)],
    ["a new record came first", [rec(999), ...many(99, 0)], shown, undefined],
    ["a record further down is still queued", newest, [...shown.slice(0, 120), rec(120, { status: 5 }), ...shown.slice(121)], undefined],
    ["a record further down is still running", newest, [...shown.slice(0, 149), rec(149, { status: 0 })], undefined],
    ["the whole history, shorter than App's list", many(3), [rec(0, { status: 0 }), rec(1), rec(2)], ["r0", "r1", "r2"]],
    ["records gone from a short history", many(2), many(3), undefined],
    ["no history at all", [], [], []],
    ["more pages loaded: the first 500 only", newest, many(1200), range(0, 500)],
    ["the newest in another order", [rec(1), rec(0), ...many(98, 2)], shown, undefined],
  ])("%s", (_, fresh, rows, expected) => {
    const page = firstPageFromNewest(fresh as DownloadRecord[], rows as DownloadRecord[]);
    expect(ids(page)).toEqual(expected);
    if (page && fresh.length > 0) expect(page[0]).toBe(fresh[0]);
  });
});

describe("HistoryPage", () => {
  let bridge: FakeBridge;
  let refresh: ReturnType<typeof vi.fn<() => void>>;

  function mount(list: Handler, more: Record<string, Handler> = {}, downloads: DownloadRecord[] = []) {
    bridge = installFakeBridge({ list_downloads: list, ...more });
    refresh = vi.fn<() => void>();
    const view = render(<HistoryPage t={en} lang="en" downloads={downloads} refresh={refresh} />);
    return view;
  }

  const lists = () => bridge.calls("list_downloads").map(([, a]) => a as ListArgs);
  const search = () => screen.getByPlaceholderText(en("searchHistory"));
  const flush = () => act(async () => undefined);

  describe("with fake timers", () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());
    const advance = (ms: number) =>
      act(async () => {
        await vi.advanceTimersByTimeAsync(ms);
      });

    it("searches once, 300 ms after the last of quick changes, without the trailing blank", async () => {
      mount(() => []);
      await flush();
      expect(lists()).toEqual([{ query: null, limit: 500, offset: 0 }]);
      for (const text of ["c", "ca", "cat", "cat ", "cats "]) {
        fireEvent.change(search(), { target: { value: text } });
        await advance(200);
      }
      expect(lists()).toHaveLength(1);
      await advance(100);
      expect(lists()).toEqual([
        { query: null, limit: 500, offset: 0 },
        { query: "cats", limit: 500, offset: 0 },
      ]);
      fireEvent.change(search(), { target: { value: "" } });
      await flush();
      expect(lists()).toHaveLength(3);
      expect(lists()[2]).toEqual({ query: null, limit: 500, offset: 0 });
    });

    it("drops a search answer that arrives after the text changed", async () => {
      const slow = deferred<DownloadRecord[]>();
      mount((args) => (args.query === "old" ? slow.promise : args.query === "new" ? [rec(2, { name: "New one" })] : []));
      await flush();
      fireEvent.change(search(), { target: { value: "old" } });
      await advance(300);
      fireEvent.change(search(), { target: { value: "new" } });
      await advance(300);
      expect(screen.getByText("New one")).toBeTruthy();
      await act(async () => slow.resolve([rec(1, { name: "Old one" })]));
      expect(screen.queryByText("Old one")).toBeNull();
      expect(screen.getByText("New one")).toBeTruthy();
    });

    it("keeps an action error for 10 s after the last one", async () => {
      let n = 0;
      mount(() => [rec(1)], { delete_download: () => Promise.reject(++n === 1 ? "DOWNLOAD_ACTIVE" : "Không tìm thấy bản ghi") });
      await flush();
      fireEvent.click(screen.getByRole("button", { name: en("deleteRecord") }));
      await flush();
      expect(screen.getByText(en("errDOWNLOAD_ACTIVE")).className).toBe("error history-action-error");
      await advance(6_000);
      fireEvent.click(screen.getByRole("button", { name: en("deleteRecord") }));
      await flush();
      expect(screen.getByText("Không tìm thấy bản ghi")).toBeTruthy();
      await advance(9_999);
      expect(screen.getByText("Không tìm thấy bản ghi")).toBeTruthy();
      await advance(1);
      expect(document.querySelector(".history-action-error")).toBeNull();
    });
  });

  it.each([
    [500, true],
    [499, false],
  ])("offers Load more after a first page of %i records: %s", async (n, more) => {
    mount(() => many(n));
    await flush();
    expect(document.querySelectorAll(".hist-item")).toHaveLength(n);
    expect(!!document.querySelector(".history-more button")).toBe(more);
  });

  it("appends the next page at the current count and hides Load more after an empty page", async () => {
    mount((args) => {
      const a = args as ListArgs;
      return a.offset === 0 ? many(500) : a.offset === 500 ? many(500, 500) : [];
    });
    await flush();
    fireEvent.click(document.querySelector(".history-more button")!);
    await flush();
    expect(lists()[1]).toEqual({ query: null, limit: 500, offset: 500 });
    expect(document.querySelectorAll(".hist-item")).toHaveLength(1000);
    fireEvent.click(document.querySelector(".history-more button")!);
    await flush();
    expect(lists()[2]).toEqual({ query: null, limit: 500, offset: 1000 });
    expect(document.querySelectorAll(".hist-item")).toHaveLength(1000);
    expect(document.querySelector(".history-more")).toBeNull();
  });

  it("reloads its first page whenever App's list changes while no search is active", async () => {
    const { rerender } = mount(() => [rec(1)]);
    await flush();
    rerender(<HistoryPage t={en} lang="en" downloads={[rec(9)]} refresh={refresh} />);
    await flush();
    expect(lists()).toHaveLength(2);
  });

  it("loads its first page once more for all of App's lists that come during a load, and shows the last answer", async () => {
    const answers: Array<ReturnType<typeof deferred<DownloadRecord[]>>> = [];
    const { rerender } = mount(() => {
      const answer = deferred<DownloadRecord[]>();
      answers.push(answer);
      return answer.promise;
    });
    await flush();
    for (const n of [1, 2, 3]) rerender(<HistoryPage t={en} lang="en" downloads={[rec(n)]} refresh={refresh} />);
    await flush();
    expect(answers).toHaveLength(1);
    await act(async () => answers[0].resolve([rec(1)]));
    expect(answers).toHaveLength(2);
    await act(async () => answers[1].resolve([rec(1, { status: 2, error_code: "NETWORK" }), rec(2)]));
    expect(answers).toHaveLength(2);
    const lines = [...document.querySelectorAll(".hist-item .hist-body span")].map((e) => e.textContent);
    expect(lines).toEqual([en("errNETWORK"), "r2.mp4"]);
  });

  it("draws a row again when its record's values change, and every row when the language does", async () => {
    let n = 0;
    const { rerender } = mount(() =>
      ++n === 1 ? [rec(1), rec(2)] : [rec(1), rec(2, { status: 4, error_code: "INTERRUPTED", size: null })],
    );
    await flush();
    const rows = () => [...document.querySelectorAll(".hist-item")] as HTMLElement[];
    expect(within(rows()[1]).queryByRole("button", { name: en("retry") })).toBeNull();
    // The reload answers new objects for both records; only the second one's values changed.
    rerender(<HistoryPage t={en} lang="en" downloads={[rec(9)]} refresh={refresh} />);
    await flush();
    expect(rows()[0].querySelector(".hist-body span")!.textContent).toBe("r1.mp4");
    expect(rows()[1].querySelector(".hist-body span")!.textContent).toBe(en("errGENERIC"));
    expect(rows()[1].querySelector(".badge")!.textContent).toBe(en("stInterrupted"));
    expect(within(rows()[1]).getByRole("button", { name: en("retry") })).toBeTruthy();

    const vi = (key: TextKey) => translate("vi", key);
    rerender(<HistoryPage t={vi} lang="vi" downloads={[rec(9)]} refresh={refresh} />);
    expect(within(rows()[0]).getByRole("button", { name: vi("openFile") })).toBeTruthy();
    expect(rows()[1].querySelector(".badge")!.textContent).toBe(vi("stInterrupted"));
    expect(rows()[1].querySelector(".hist-body span")!.textContent).toBe(vi("errGENERIC"));
  });

  it("shows changes of App's newest records without asking the core, and asks it when that list cannot tell", async () => {
    // 150 records on the page: the newest running, one beyond App's list queued, all others final.
    let history = [rec(0, { status: 0 }), ...many(119, 1), rec(120, { status: 5 }), ...many(29, 121)];
    const { rerender } = mount(() => history, { delete_download: () => null });
    await flush();
    expect(lists()).toHaveLength(1);
    const update = () => rerender(<HistoryPage t={en} lang="en" downloads={history.slice(0, 100)} refresh={refresh} />);
    const line = (i: number) => document.querySelectorAll(".hist-item .hist-body span")[i].textContent;

    // The queued record is beyond App's list: only the core can tell whether it changed.
    history = [rec(0, { status: 2, error_code: "NETWORK" }), ...history.slice(1, 120), rec(120), ...history.slice(121)];
    update();
    await flush();
    expect(lists()).toHaveLength(2);
    expect([line(0), line(120)]).toEqual([en("errNETWORK"), "r120.mp4"]);

    // Now every record beyond App's list is final: a change within it is shown from it.
    history = [rec(0, { status: 2, error_code: "PRIVATE" }), ...history.slice(1)];
    update();
    await flush();
    expect(lists()).toHaveLength(2);
    expect(line(0)).toBe(en("errPRIVATE"));
    expect(document.querySelectorAll(".hist-item")).toHaveLength(150);

    // After the page's own delete the core is asked, though App's list is the same.
    history = [...history.slice(0, 130), ...history.slice(131)];
    fireEvent.click(within(document.querySelectorAll(".hist-item")[130] as HTMLElement).getByRole("button", { name: en("deleteRecord") }));
    await flush();
    expect(refresh).toHaveBeenCalledTimes(1);
    update();
    await flush();
    expect(lists()).toHaveLength(3);
    expect(document.querySelectorAll(".hist-item")).toHaveLength(149);
  });

  it("shows each kind of record with its line, badge and actions", async () => {
    mount(() => [
      rec(1, { name: "<i>done</i>" }),
      rec(2, { status: 4, error_code: "INTERRUPTED" }),
      rec(3, { status: 2, error_code: "NETWORK" }),
      rec(4, { status: 2, error_code: null }),
      rec(5, { status: 3, file_name: null, size: null }),
      rec(6, { status: 1, file_name: "SONG.FLAC", thumbnail: "https://i.test/6.jpg" }),
    ]);
    await flush();
    const rows = [...document.querySelectorAll(".hist-item")] as HTMLElement[];
    const line = (r: HTMLElement) => r.querySelector(".hist-body span")!;
    expect(within(rows[0]).getByText("<i>done</i>")).toBeTruthy();
    expect(line(rows[0]).textContent).toBe("r1.mp4");
    expect(rows[0].querySelector(".badge")!.textContent).toBe("1.5 KB");
    expect(within(rows[0]).getByRole("button", { name: en("openFolder") })).toBeTruthy();
    expect(within(rows[0]).queryByRole("button", { name: en("retry") })).toBeNull();

    expect(line(rows[1]).textContent).toBe(en("errGENERIC"));
    expect(line(rows[1]).className).toBe("hist-error-text");
    expect(rows[1].querySelector(".badge")!.className).toBe("badge badge-fail");
    expect(rows[1].querySelector(".badge")!.textContent).toBe(en("stInterrupted"));
    expect(within(rows[1]).getByRole("button", { name: en("retry") })).toBeTruthy();

    expect(line(rows[2]).textContent).toBe(en("errNETWORK"));
    expect(line(rows[3]).textContent).toBe(en("stFailed"));

    expect(line(rows[4]).textContent).toBe("2025-01-10T12:00:00+00:00");
    expect(rows[4].querySelector(".badge")!.textContent).toBe("~");
    expect(within(rows[4]).queryByRole("button", { name: en("retry") })).toBeNull();
    expect(within(rows[4]).queryByRole("button", { name: en("openFile") })).toBeNull();

    expect(rows[5].querySelector(".queue-thumb")!.className).toBe("queue-thumb audio");
    expect(rows[5].querySelector("img")!.getAttribute("src")).toBe("https://i.test/6.jpg");
    fireEvent.error(rows[5].querySelector("img")!);
    expect(rows[5].querySelector("img")).toBeNull();
  });

  it("opens a record's file, falling back to its folder without an error", async () => {
    mount(() => [rec(1)], { open_file: () => Promise.reject("Không mở được tệp"), open_dir: () => null });
    await flush();
    fireEvent.click(screen.getByRole("button", { name: en("openFile") }));
    await flush();
    expect(bridge.calls("open_file")).toEqual([["open_file", { path: "/home/u/Downloads/Marqen/r1.mp4" }]]);
    expect(bridge.calls("open_dir")).toEqual([["open_dir", { path: "/home/u/Downloads/Marqen" }]]);
    expect(document.querySelector(".history-action-error")).toBeNull();
  });

  it("shows the folder's failure when neither opens", async () => {
    mount(() => [rec(1)], { open_file: () => Promise.reject("first"), open_dir: () => Promise.reject("Đường dẫn không an toàn") });
    await flush();
    fireEvent.click(screen.getByRole("button", { name: en("openFile") }));
    await flush();
    expect(screen.getByText("Đường dẫn không an toàn")).toBeTruthy();
    expect(screen.queryByText("first")).toBeNull();
  });

  it("sends nothing to open a completed record without a file name", async () => {
    mount(() => [rec(1, { file_name: null })], { open_file: () => null });
    await flush();
    fireEvent.click(screen.getByRole("button", { name: en("openFile") }));
    await flush();
    expect(bridge.calls("open_file")).toHaveLength(0);
    expect(screen.getByText(en("errGENERIC")).className).toContain("history-action-error");
  });

  it("retries and deletes, then brings App's list and an active search up to date", async () => {
    mount(
      (args) => ((args as ListArgs).query === "Record" ? [rec(2, { status: 2 })] : [rec(2, { status: 2 })]),
      { retry_download: () => "new-job", delete_download: () => null },
    );
    await flush();
    fireEvent.click(screen.getByRole("button", { name: en("retry") }));
    await flush();
    expect(bridge.calls("retry_download")).toEqual([["retry_download", { id: "r2" }]]);
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(lists()).toHaveLength(1);

    fireEvent.change(search(), { target: { value: "Record" } });
    await waitFor(() => expect(lists()).toHaveLength(2));
    fireEvent.click(screen.getByRole("button", { name: en("deleteRecord") }));
    await flush();
    expect(bridge.calls("delete_download")).toEqual([["delete_download", { id: "r2", removeFile: false }]]);
    expect(refresh).toHaveBeenCalledTimes(2);
    expect(lists()[2]).toEqual({ query: "Record", limit: 500, offset: 0 });
  });

  it("clears the history only after confirmation", async () => {
    mount(() => [rec(1)], { clear_history: () => null });
    await flush();
    fireEvent.click(screen.getByRole("button", { name: en("clearHistory") }));
    const dialog = screen.getByRole("alertdialog");
    expect(within(dialog).getByText(en("confirmClear"))).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: en("cancel") }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(bridge.calls("clear_history")).toHaveLength(0);

    fireEvent.click(screen.getByRole("button", { name: en("clearHistory") }));
    fireEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: en("clearHistory") }));
    await flush();
    expect(bridge.calls("clear_history")).toEqual([["clear_history", {}]]);
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("leaves the rest of the page inert while the clear question shows, and Escape cancels it", async () => {
    bridge = installFakeBridge({ list_downloads: () => [rec(1), rec(2, { status: 2 })], clear_history: () => null });
    refresh = vi.fn<() => void>();
    render(
      <>
        <nav>
          <button type="button">Tab</button>
        </nav>
        <HistoryPage t={en} lang="en" downloads={[]} refresh={refresh} />
      </>,
    );
    await flush();
    const clear = screen.getByRole("button", { name: en("clearHistory") });
    clear.focus();
    fireEvent.click(clear);
    const dialog = screen.getByRole("alertdialog");
    expect(document.activeElement).toBe(within(dialog).getByRole("button", { name: en("cancel") }));

    // Everything outside the question is out of reach: the search, every row's buttons, the
    // navigation beside the page.
    const reachable = (element: Element) => element.closest("[inert]") === null;
    expect(reachable(search())).toBe(false);
    for (const name of [en("openFile"), en("openFolder"), en("retry"), en("deleteRecord")])
      for (const button of screen.getAllByRole("button", { name, hidden: true })) expect(reachable(button)).toBe(false);
    expect(reachable(screen.getByRole("button", { name: "Tab", hidden: true }))).toBe(false);
    for (const button of within(dialog).getAllByRole("button")) expect(reachable(button)).toBe(true);

    fireEvent.keyDown(document.activeElement as Element, { key: "Escape" });
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(bridge.calls("clear_history")).toHaveLength(0);
    expect(document.querySelectorAll("[inert]")).toHaveLength(0);
    expect(document.activeElement).toBe(clear);

    // Other keys leave the question open; its answer still clears.
    fireEvent.click(clear);
    fireEvent.keyDown(document.activeElement as Element, { key: "Enter" });
    expect(screen.getByRole("alertdialog")).toBeTruthy();
    fireEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: en("clearHistory") }));
    await flush();
    expect(bridge.calls("clear_history")).toHaveLength(1);
    expect(document.querySelectorAll("[inert]")).toHaveLength(0);
  });

  it("shows the empty state with its hint, and the loading text while busy", async () => {
    const first = deferred<DownloadRecord[]>();
    mount(() => first.promise);
    expect(screen.getByText(en("analyzing"))).toBeTruthy();
    expect(screen.queryByText(en("historyEmptyHint"))).toBeNull();
    await act(async () => first.resolve([]));
    expect(screen.getByText(en("empty"))).toBeTruthy();
    expect(screen.getByText(en("historyEmptyHint"))).toBeTruthy();
    expect(screen.queryByRole("button", { name: en("clearHistory") })).toBeNull();
  });

  it("shows a failed list request through the action error and keeps the rows", async () => {
    let n = 0;
    mount(() => (++n === 1 ? [rec(1)] : Promise.reject("Lỗi cơ sở dữ liệu: locked")));
    await flush();
    fireEvent.change(search(), { target: { value: "x" } });
    fireEvent.change(search(), { target: { value: "" } });
    await flush();
    expect(screen.getByText("Lỗi cơ sở dữ liệu: locked")).toBeTruthy();
    expect(document.querySelectorAll(".hist-item")).toHaveLength(1);
  });
});
