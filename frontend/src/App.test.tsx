import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { App } from "./App";
import type { DownloadRecord, Settings } from "./api/types";
import { countRecentInterrupted } from "./hooks/useStartupLoad";
import { translate } from "./i18n/texts";
import { deferred, installFakeBridge, type Handler } from "./test/fakeBridge";
import { systemScheme } from "./test/setup";

const base: Settings = {
  folder: "/home/u/Downloads/Marqen",
  theme: "dark",
  language: "vi",
  ask_when_download: false,
  tos_accepted: true,
  concurrency: 3,
  naming_template: "%(title).180B [%(id)s].%(ext)s",
  telemetry_enabled: false,
  cookies_file: "",
};

function core(settings: Partial<Settings>, more: Record<string, Handler> = {}) {
  let record: Settings = { ...base, ...settings };
  return installFakeBridge({
    get_settings: () => ({ ...record }),
    set_settings: (args) => (record = { ...(args.settings as Settings) }),
    accept_tos: () => (record = { ...record, tos_accepted: true }),
    list_downloads: () => [],
    list_active_jobs: () => [],
    "plugin:window|is_maximized": () => false,
    "plugin:clipboard-manager|read_text": () => "",
    ...more,
  });
}

const vi_ = (key: Parameters<typeof translate>[1]) => translate("vi", key);

describe("start-up load and gates", () => {
  it("shows the loading screen until the settings load has settled, then the terms gate", async () => {
    const answer = deferred<Settings>();
    core({}, { get_settings: () => answer.promise });
    render(<App />);
    expect(screen.getByText(vi_("app"))).toBeTruthy();
    expect(document.querySelector(".loading .spin")).toBeTruthy();
    await act(async () => answer.resolve({ ...base, tos_accepted: false }));
    expect(await screen.findByText(vi_("tosTitle"))).toBeTruthy();
    expect(document.querySelector(".top-tabs")).toBeNull();
  });

  it("before acceptance stores the system's theme, and keeps loading until that write answers", async () => {
    systemScheme.dark = true;
    const write = deferred<Settings>();
    const bridge = core({ tos_accepted: false, theme: "light" }, { set_settings: () => write.promise });
    render(<App />);
    await waitFor(() => expect(bridge.calls("set_settings")).toHaveLength(1));
    expect(bridge.calls("set_settings")[0][1].settings).toMatchObject({ theme: "dark", tos_accepted: false });
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(screen.queryByText(vi_("tosTitle"))).toBeNull();
    await act(async () => write.resolve({ ...base, tos_accepted: false, theme: "dark", folder: "/from/reply" }));
    expect(await screen.findByText(vi_("tosTitle"))).toBeTruthy();
  });

  it("after acceptance switches to the stored theme and stores nothing", async () => {
    systemScheme.dark = true;
    window.localStorage.setItem("marqen_onboarded_v1", "1");
    const bridge = core({ theme: "light" });
    render(<App />);
    await screen.findByRole("navigation");
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    expect(document.querySelector(".app.light")).toBeTruthy();
    expect(bridge.calls("set_settings")).toHaveLength(0);
  });

  it("writes nothing when the stored theme already is the system's", async () => {
    systemScheme.dark = false;
    const bridge = core({ tos_accepted: false, theme: "light" });
    render(<App />);
    await screen.findByText(vi_("tosTitle"));
    expect(bridge.calls("set_settings")).toHaveLength(0);
  });

  it("shows the terms gate with the mapped error when the settings cannot be read", async () => {
    core({}, { get_settings: () => Promise.reject("Lỗi cơ sở dữ liệu: disk I/O error") });
    render(<App />);
    expect(await screen.findByText(vi_("tosTitle"))).toBeTruthy();
  });

  it("leads from the terms gate through the first-run card to the main view", async () => {
    const bridge = core({ tos_accepted: false, theme: "dark", folder: "/home/u/Downloads/Marqen" });
    render(<App />);
    const accept = (await screen.findByRole("button", { name: vi_("tosAccept") })) as HTMLButtonElement;
    expect(accept.disabled).toBe(true);
    fireEvent.click(screen.getByRole("checkbox"));
    expect(accept.disabled).toBe(false);
    fireEvent.click(accept);
    expect(await screen.findByText(vi_("onboardTitle"))).toBeTruthy();
    expect(bridge.calls("accept_tos")).toHaveLength(1);

    const folder = screen.getByLabelText(vi_("onboardFolderLabel")) as HTMLInputElement;
    expect(folder.value).toBe("/home/u/Downloads/Marqen");
    const start = screen.getByRole("button", { name: vi_("onboardStart") }) as HTMLButtonElement;
    fireEvent.change(folder, { target: { value: "   " } });
    expect(start.disabled).toBe(true);
    fireEvent.change(folder, { target: { value: "  /home/u/Videos  " } });
    expect(start.disabled).toBe(false);
    fireEvent.click(start);
    await screen.findByRole("navigation");
    expect(bridge.calls("set_settings").at(-1)![1].settings).toMatchObject({ folder: "  /home/u/Videos  " });
    expect(window.localStorage.getItem("marqen_onboarded_v1")).toBe("1");
  });

  it("keeps the terms gate when accepting fails, with the button usable again", async () => {
    core({ tos_accepted: false }, { accept_tos: () => Promise.reject("Lỗi cơ sở dữ liệu: locked") });
    render(<App />);
    fireEvent.click(await screen.findByRole("checkbox"));
    const accept = screen.getByRole("button", { name: vi_("tosAccept") }) as HTMLButtonElement;
    fireEvent.click(accept);
    await waitFor(() => expect(accept.disabled).toBe(false));
    expect(screen.getByText(vi_("tosTitle"))).toBeTruthy();
  });

  it("opens the terms page through open_external_url, never in the window", async () => {
    const bridge = core({ tos_accepted: false }, { open_external_url: () => null });
    render(<App />);
    const link = await screen.findByRole("link");
    expect(link.textContent).toBe("site.test/terms ↗");
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    link.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(bridge.calls("open_external_url")).toEqual([["open_external_url", { url: "https://site.test/terms" }]]);
  });

  it.each([[null], ["0"], ["true"]])("shows the first-run card when the onboarded key holds %j", async (value) => {
    if (value !== null) window.localStorage.setItem("marqen_onboarded_v1", value);
    core({});
    render(<App />);
    expect(await screen.findByText(vi_("onboardTitle"))).toBeTruthy();
  });

  it("shows the picker's failure on the first-run card as the core wrote it, and a picked folder", async () => {
    let n = 0;
    core({}, {
      pick_download_folder: () => (++n === 1 ? Promise.reject("Không mở được hộp chọn thư mục") : "/picked/folder"),
    });
    render(<App />);
    const change = await screen.findByRole("button", { name: vi_("onboardChange") });
    fireEvent.click(change);
    expect(await screen.findByText("Không mở được hộp chọn thư mục")).toBeTruthy();
    fireEvent.click(change);
    await waitFor(() => expect((screen.getByLabelText(vi_("onboardFolderLabel")) as HTMLInputElement).value).toBe("/picked/folder"));
    expect(screen.queryByText("Không mở được hộp chọn thư mục")).toBeNull();
  });

  it("shows a save refusal on the first-run card as the core wrote it", async () => {
    core({}, { set_settings: () => Promise.reject("Thư mục tải không hợp lệ") });
    render(<App />);
    fireEvent.click(await screen.findByRole("button", { name: vi_("onboardStart") }));
    expect(await screen.findByText("Thư mục tải không hợp lệ")).toBeTruthy();
    expect(window.localStorage.getItem("marqen_onboarded_v1")).toBeNull();
  });

  it("brings running jobs back after a reload, counted on the queue tab", async () => {
    window.localStorage.setItem("marqen_onboarded_v1", "1");
    core({}, {
      list_active_jobs: () => [
        { id: "b", percent: 0, status: "downloading", speed: null, eta: null, file_name: null, path: null },
        { id: "a", percent: 0, status: "queued", speed: null, eta: null, file_name: null, path: null },
      ],
    });
    render(<App />);
    await screen.findByRole("navigation");
    await waitFor(() => expect(document.querySelector(".nav-count")?.textContent).toBe("2"));
  });
});

describe("countRecentInterrupted", () => {
  const now = Date.parse("2025-01-10T12:00:00Z");
  const record = (status: number, created_at: string): DownloadRecord => ({ id: created_at, name: "n", status, created_at });

  it("counts interrupted records of the last 24 hours with a readable date", () => {
    const records = [
      record(4, "2025-01-10T11:00:00+00:00"),
      record(4, "2025-01-09T12:00:00+00:00"),
      record(4, "2025-01-09T11:00:00+00:00"),
      record(4, "yesterday-ish"),
      record(2, "2025-01-10T11:00:00+00:00"),
    ];
    expect(countRecentInterrupted(records, now)).toBe(2);
  });
});

describe("main view title bar", () => {
  beforeEach(() => window.localStorage.setItem("marqen_onboarded_v1", "1"));

  it("switches the theme at once and stores only the theme", async () => {
    const bridge = core({ theme: "dark" });
    render(<App />);
    const toggle = await screen.findByRole("button", { name: vi_("switchToLight") });
    fireEvent.click(toggle);
    expect(document.querySelector(".app.light")).toBeTruthy();
    await waitFor(() => expect(bridge.calls("set_settings")).toHaveLength(1));
    expect(bridge.calls("set_settings")[0][1].settings).toEqual({ ...base, theme: "light" });
    await waitFor(() => expect(document.documentElement.getAttribute("data-theme")).toBe("light"));
    expect(screen.getByRole("button", { name: vi_("switchToDark") })).toBeTruthy();
  });

  it("goes back to the old theme when the write fails", async () => {
    core({ theme: "dark" }, { set_settings: () => Promise.reject("Lỗi cài đặt") });
    render(<App />);
    fireEvent.click(await screen.findByRole("button", { name: vi_("switchToLight") }));
    expect(document.querySelector(".app.light")).toBeTruthy();
    await waitFor(() => expect(document.querySelector(".app.dark")).toBeTruthy());
    const toast = await screen.findByText(vi_("settingsSaveError"));
    expect(toast.closest(".toast")!.className).toBe("toast fail");
  });

  it("reloads the history every time the history tab is pressed", async () => {
    const bridge = core({});
    render(<App />);
    const tab = await screen.findByRole("button", { name: vi_("history") });
    // App's own list is asked without arguments; the history page asks for its pages itself.
    const appLists = () => bridge.calls("list_downloads").filter(([, args]) => Object.keys(args).length === 0).length;
    const before = appLists();
    fireEvent.click(tab);
    fireEvent.click(tab);
    await waitFor(() => expect(appLists()).toBe(before + 2));
    expect(tab.getAttribute("aria-current")).toBe("page");
    expect(tab.className).toBe("top-tab active");
  });

  it("leads to the settings page by the settings button", async () => {
    core({});
    render(<App />);
    const button = await screen.findByRole("button", { name: vi_("settings") });
    fireEvent.click(button);
    expect(button.className).toContain("active");
  });

  it("counts unfinished tracked jobs on the queue tab without a cap", async () => {
    const jobs = [
      ...["a", "b"].map((id) => ({ id, percent: 10, status: "downloading" })),
      { id: "c", percent: 0, status: "queued" },
      ...["d", "e", "f"].map((id) => ({ id, percent: 100, status: "completed" })),
    ];
    core({}, { list_active_jobs: () => jobs });
    render(<App />);
    await waitFor(() => expect(document.querySelector(".nav-count")?.textContent).toBe("3"));
  });
});

describe("history after final events", () => {
  beforeEach(() => window.localStorage.setItem("marqen_onboarded_v1", "1"));

  const record = (id: string, status: number): DownloadRecord => ({
    id,
    name: `Clip ${id}`,
    status,
    created_at: "2025-01-10T12:00:00+00:00",
    path: "/home/u/Downloads/Marqen",
    file_name: `${id}.mp4`,
  } as DownloadRecord);

  it("lists the history at once for a final event, then at most once a second while more come, and after the last", async () => {
    vi.useFakeTimers();
    try {
      // App's own listing (no arguments) answers when the test says; the page's first page
      // answers at once with what the history holds then.
      let history = [record("a", 0), record("b", 0), record("c", 0)];
      const appAnswers: Array<ReturnType<typeof deferred<DownloadRecord[]>>> = [];
      const bridge = core({}, {
        list_downloads: (args) => {
          if (Object.keys(args).length > 0) return history;
          const answer = deferred<DownloadRecord[]>();
          appAnswers.push(answer);
          return answer.promise;
        },
      });
      const settle = () => act(async () => undefined);
      const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
      render(<App />);
      await settle();
      fireEvent.click(screen.getByRole("button", { name: vi_("history") }));
      await settle();
      expect(appAnswers).toHaveLength(2); // the start-up load, the tab
      await act(async () => appAnswers[0].resolve(history));
      const openButtons = () => screen.queryAllByRole("button", { name: vi_("openFile") }).length;
      expect(document.querySelectorAll(".hist-item")).toHaveLength(3);
      expect(openButtons()).toBe(0);

      const end = (id: string) =>
        act(() => bridge.emit("download-progress", { id, percent: 100, status: "completed", file_name: `${id}.mp4` }));
      // The first job ends while the tab's listing is still under way: one listing after it.
      history = [record("a", 1), record("b", 0), record("c", 0)];
      end("a");
      await settle();
      expect(appAnswers).toHaveLength(2);
      await act(async () => appAnswers[1].resolve(history));
      expect(appAnswers).toHaveLength(3);
      await act(async () => appAnswers[2].resolve(history));
      expect(openButtons()).toBe(1);

      // Two more end within that second: one listing for both, at its end.
      history = [record("a", 1), record("b", 1), record("c", 1)];
      await advance(300);
      end("b");
      await advance(300);
      end("c");
      await advance(399);
      expect(appAnswers).toHaveLength(3);
      await advance(1);
      expect(appAnswers).toHaveLength(4);
      await act(async () => appAnswers[3].resolve(history));
      expect(openButtons()).toBe(3);

      // Nothing more ended: nothing more is listed.
      await advance(5_000);
      expect(appAnswers).toHaveLength(4);
    } finally {
      vi.useRealTimers();
    }
  });
});
