import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { App } from "../App";
import type { DownloadProgress } from "../api/types";
import { translate, type TextKey } from "../i18n/texts";
import { installFakeBridge } from "../test/fakeBridge";
import { mainViewCore, mainViewShown } from "../test/mainView";
import { BatchCard, batchItems, parseBatchLinks } from "./BatchCard";
import { QueuePage, queueMetaText, queueOrder } from "./QueuePage";

const en = (key: TextKey) => translate("en", key);
const t = en;

describe("parseBatchLinks", () => {
  it.each([
    ["a link, its copy with blanks and a carriage return, and an ftp link", "https://a.test/1\n  https://a.test/1  \r\nftp://a.test/f", ["https://a.test/1"]],
    ["links differing in case", "https://a.test/X\nhttps://a.test/x", ["https://a.test/X", "https://a.test/x"]],
    ["blank lines and words", "\n\n  \nhello\nhttp://b.test/v\r\n", ["http://b.test/v"]],
    ["first occurrences in order", "https://c/1\nhttps://c/2\nhttps://c/1\nhttps://c/3", ["https://c/1", "https://c/2", "https://c/3"]],
    ["nothing", "", []],
  ])("%s", (_name, text, links) => {
    expect(parseBatchLinks(text)).toEqual(links);
  });

  it("titles items by their position after duplicates are removed", () => {
    expect(batchItems(parseBatchLinks("https://a/1\nhttps://a/1\nhttps://a/2"))).toEqual([
      { url: "https://a/1", title: "Video 1" },
      { url: "https://a/2", title: "Video 2" },
    ]);
  });
});

describe("BatchCard", () => {
  function renderCard(progress: Map<string, DownloadProgress> = new Map(), onStarted = vi.fn()) {
    const view = render(<BatchCard t={t} lang="en" folder="/home/u/Downloads/Marqen" progress={progress} onStarted={onStarted} />);
    return { ...view, onStarted };
  }
  const head = () => screen.getByRole("button", { name: new RegExp(en("batchTitle")) });
  const area = () => screen.getByLabelText(en("batchInputLabel")) as HTMLTextAreaElement;

  it("opens by its head, and stays open while it holds links", () => {
    installFakeBridge();
    renderCard();
    expect(document.querySelector(".batch-card-collapsed")).toBeTruthy();
    expect(screen.getByText(en("batchCollapsedHint"))).toBeTruthy();
    fireEvent.click(head());
    fireEvent.change(area(), { target: { value: "https://a.test/1\nftp://x" } });
    expect(screen.getByText("1 valid links")).toBeTruthy();
    expect(screen.getByRole("button", { name: `${en("start")} (1)` })).toBeTruthy();
    fireEvent.click(head());
    expect(document.querySelector(".batch-card-collapsed")).toBeNull();
    fireEvent.change(area(), { target: { value: "" } });
    expect(document.querySelector(".batch-card-collapsed")).toBeTruthy();
  });

  it("starts the links with the selection and folder, follows the rows and counts the refused", async () => {
    const bridge = installFakeBridge({
      download_batch: () => ({ batch_id: "b1", item_ids: ["j1", "j2"], failed_ids: ["bad"] }),
      cancel_download: () => null,
      cancel_batch: () => null,
    });
    const progress = new Map<string, DownloadProgress>([["j2", { id: "j2", percent: 55.6, status: "downloading", title: "Second" }]]);
    const { onStarted, rerender } = renderCard(progress);
    fireEvent.click(head());
    fireEvent.change(area(), { target: { value: "https://a.test/1\nhttps://a.test/2\nhttps://a.test/1 \nhttp://a.test/3" } });
    fireEvent.change(screen.getByRole("combobox"), { target: { value: "mp3-320" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: `${en("start")} (3)` }));
    });
    expect(bridge.calls("download_batch")[0][1]).toEqual({
      request: {
        items: [
          { url: "https://a.test/1", title: "Video 1" },
          { url: "https://a.test/2", title: "Video 2" },
          { url: "http://a.test/3", title: "Video 3" },
        ],
        selection: "mp3-320",
        folder: "/home/u/Downloads/Marqen",
      },
    });
    expect(onStarted).toHaveBeenCalledWith("b1", ["j1", "j2"]);
    expect(screen.getByText("1 links could not be downloaded — see History.")).toBeTruthy();
    const rows = [...document.querySelectorAll(".batch-items li")];
    expect(rows.map((r) => r.querySelector(".batch-item-label")!.textContent)).toEqual([
      "1.  Queued 0%",
      "2. Second Downloading 56%",
    ]);
    expect((rows[0].querySelector(".batch-item-bar > div") as HTMLElement).style.width).toBe("2%");
    expect(area().value).toContain("https://a.test/1");

    fireEvent.click(within(rows[1] as HTMLElement).getByRole("button", { name: en("cancel") }));
    fireEvent.click(screen.getByRole("button", { name: en("cancelBatch") }));
    await waitFor(() => expect(bridge.calls("cancel_batch")).toEqual([["cancel_batch", { batchId: "b1" }]]));
    expect(bridge.calls("cancel_download")).toEqual([["cancel_download", { id: "j2" }]]);

    const after = new Map(progress).set("j1", { id: "j1", percent: 100, status: "completed", file_name: "one.mp3" });
    rerender(<BatchCard t={t} lang="en" folder="/elsewhere" progress={after} onStarted={onStarted} />);
    expect(document.querySelector(".progress-meta")!.textContent).toContain("1/2");
    const done = document.querySelectorAll(".batch-items li")[0] as HTMLElement;
    expect(done.querySelector(".batch-item-label")!.textContent).toBe("1. one.mp3 Completed 100%");
    expect(within(done).queryByRole("button")).toBeNull();
    expect(screen.getByText("/home/u/Downloads/Marqen")).toBeTruthy();
  });

  it.each([["BATCH_LIMIT_EXCEEDED"], ["DUPLICATE_ACTIVE"]])("shows the refusal %s as the core wrote it", async (text) => {
    installFakeBridge({ download_batch: () => Promise.reject(text) });
    renderCard();
    fireEvent.click(head());
    const links = Array.from({ length: 201 }, (_, i) => `https://a.test/${i}`).join("\n");
    fireEvent.change(area(), { target: { value: links } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: `${en("start")} (201)` }));
    });
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("takes a picked folder and keeps its folder when the picker is cancelled", async () => {
    let answer: string | null = null;
    const bridge = installFakeBridge({ pick_download_folder: () => answer, download_batch: () => ({ batch_id: "b", item_ids: [] }) });
    renderCard();
    fireEvent.click(head());
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: en("chooseFolder") }));
    });
    expect(screen.getByText("/home/u/Downloads/Marqen")).toBeTruthy();
    answer = "/media/usb";
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: en("chooseFolder") }));
    });
    expect(screen.getByText("/media/usb")).toBeTruthy();
    fireEvent.change(area(), { target: { value: "https://a.test/1" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: `${en("start")} (1)` }));
    });
    expect((bridge.calls("download_batch")[0][1].request as { folder: string }).folder).toBe("/media/usb");
  });
});

const entry = (id: string, status: string, more: Partial<DownloadProgress> = {}): DownloadProgress => ({ id, percent: 0, status, ...more });

describe("queue", () => {
  it("shows active entries first, each group in its own order", () => {
    const ordered = queueOrder([entry("A", "completed"), entry("B", "downloading"), entry("C", "failed"), entry("D", "queued"), entry("E", "converting")]);
    expect(ordered.map((e) => e.id)).toEqual(["B", "D", "E", "A", "C"]);
  });

  it.each<[DownloadProgress, string]>([
    [entry("a", "downloading", { percent: 33.4, speed: "2.0MiB/s", eta: "01:30" }), "33% · 2.0MiB/s · ~2 min left"],
    [entry("a", "downloading", { percent: 0, speed: "", eta: "NA" }), "0% · NA"],
    [entry("a", "failed", { error_code: "NETWORK" }), `0% · ${en("errNETWORK")}`],
    [entry("a", "failed", { error_code: "GENERIC" }), `0% · ${en("errGENERIC")}`],
    [entry("a", "failed"), "0%"],
    [entry("a", "cancelled", { error_code: "CANCELLED" }), "0%"],
  ])("writes the meta line of %j as %j", (e, text) => {
    expect(queueMetaText("en", e)).toBe(text);
  });

  it("shows its rows with their actions", () => {
    const calls: string[] = [];
    render(
      <QueuePage
        t={t}
        lang="en"
        entries={[
          entry("done", "completed", { percent: 100, title: "Done", path: "/d/done.mp4", file_name: "done.mp4" }),
          entry("nopath", "completed", { percent: 100, file_name: "song.mp3" }),
          entry("run", "downloading", { percent: 0, thumbnail: "https://i.test/r.jpg" }),
        ]}
        onCancel={(id) => calls.push(`cancel ${id}`)}
        onOpenFile={(p) => calls.push(`file ${p}`)}
        onOpenDir={(p) => calls.push(`dir ${p}`)}
        onClearDone={() => calls.push("clear")}
      />,
    );
    const items = [...document.querySelectorAll(".queue-item")] as HTMLElement[];
    expect(items.map((i) => i.querySelector("strong")!.textContent)).toEqual(["run", "Done", "song.mp3"]);
    expect((items[0].querySelector(".queue-bar > div") as HTMLElement).style.width).toBe("2%");
    expect(items[0].querySelector(".queue-bar > div")!.className).toBe("downloading");
    expect((items[1].querySelector(".queue-bar > div") as HTMLElement).style.width).toBe("100%");
    expect(items[2].querySelector(".queue-thumb")!.className).toBe("queue-thumb audio");
    expect(within(items[2]).queryByRole("button")).toBeNull();
    fireEvent.click(within(items[0]).getByRole("button", { name: en("cancel") }));
    fireEvent.click(within(items[1]).getByRole("button", { name: en("openFile") }));
    fireEvent.click(within(items[1]).getByRole("button", { name: en("openFolder") }));
    fireEvent.click(screen.getByRole("button", { name: en("queueClearDone") }));
    expect(calls).toEqual(["cancel run", "file /d/done.mp4", "dir /d/done.mp4", "clear"]);
  });

  it("offers no Clear finished with only active entries, and an empty state without entries", () => {
    const { rerender } = render(
      <QueuePage t={t} lang="en" entries={[entry("a", "queued")]} onCancel={vi.fn()} onOpenFile={vi.fn()} onOpenDir={vi.fn()} onClearDone={vi.fn()} />,
    );
    expect(screen.queryByRole("button", { name: en("queueClearDone") })).toBeNull();
    rerender(<QueuePage t={t} lang="en" entries={[]} onCancel={vi.fn()} onOpenFile={vi.fn()} onOpenDir={vi.fn()} onClearDone={vi.fn()} />);
    expect(screen.getByText(en("queueEmpty"))).toBeTruthy();
    expect(screen.getByText(en("queueEmptyHint"))).toBeTruthy();
  });

  it("hides finished jobs on Clear finished and keeps them hidden, opening folders of files", async () => {
    const bridge = mainViewCore({
      list_active_jobs: () => [entry("a", "downloading"), entry("b", "queued")],
      open_dir: () => null,
    });
    render(<App />);
    await mainViewShown();
    fireEvent.click(screen.getByRole("button", { name: new RegExp(`^${en("queue")}`) }));
    await waitFor(() => expect(document.querySelectorAll(".queue-item")).toHaveLength(2));
    await act(async () => bridge.emit("download-progress", { ...entry("a", "completed", { percent: 100 }), path: "/d/x/a.mp4", file_name: "a.mp4" }));
    await act(async () => bridge.emit("download-progress", entry("c", "queued", { title: "C" })));
    expect([...document.querySelectorAll(".queue-item strong")].map((s) => s.textContent)).toEqual(["b", "C", "a.mp4"]);
    fireEvent.click(screen.getByRole("button", { name: en("openFolder") }));
    await waitFor(() => expect(bridge.calls("open_dir")).toEqual([["open_dir", { path: "/d/x" }]]));
    fireEvent.click(screen.getByRole("button", { name: en("queueClearDone") }));
    expect([...document.querySelectorAll(".queue-item strong")].map((s) => s.textContent)).toEqual(["b", "C"]);
    await act(async () => bridge.emit("download-progress", entry("a", "completed", { percent: 100 })));
    expect(document.querySelectorAll(".queue-item")).toHaveLength(2);
  });

  it("puts a batch's started jobs into the queue as queued", async () => {
    mainViewCore({ download_batch: () => ({ batch_id: "b", item_ids: ["x1", "x2"], failed_ids: [] }) });
    render(<App />);
    await mainViewShown();
    fireEvent.click(screen.getByRole("button", { name: new RegExp(en("batchTitle")) }));
    fireEvent.change(screen.getByLabelText(en("batchInputLabel")), { target: { value: "https://a.test/1\nhttps://a.test/2" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: `${en("start")} (2)` }));
    });
    expect(document.querySelector(".nav-count")!.textContent).toBe("2");
    fireEvent.click(screen.getByRole("button", { name: new RegExp(`^${en("queue")}`) }));
    expect([...document.querySelectorAll(".queue-item .status")].map((s) => s.textContent)).toEqual([en("stQueued"), en("stQueued")]);
  });
});
