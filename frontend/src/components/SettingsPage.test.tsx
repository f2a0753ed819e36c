import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { App } from "../App";
import type { Settings } from "../api/types";
import { translate, type TextKey } from "../i18n/texts";
import { deferred, type FakeBridge, type Handler } from "../test/fakeBridge";
import { mainViewCore, mainViewShown, storedSettings } from "../test/mainView";

const en = (key: TextKey) => translate("en", key);
const vi_ = (key: TextKey) => translate("vi", key);

async function openSettings(more: Record<string, Handler> = {}, settings: Partial<Settings> = {}) {
  const bridge = mainViewCore(more, settings);
  render(<App />);
  await mainViewShown();
  fireEvent.click(screen.getByRole("button", { name: translate(settings.language ?? "en", "settings") }));
  await screen.findByRole("heading", { name: translate(settings.language ?? "en", "settings") });
  return bridge;
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const lastSaved = (bridge: FakeBridge) => bridge.calls("set_settings").at(-1)![1].settings as Settings;

describe("SettingsPage", () => {
  it("shows every setting of the stored record", async () => {
    await openSettings({}, { cookies_file: "/home/u/cookies.txt", concurrency: 4, ask_when_download: true });
    expect(field(en("folder")).value).toBe(storedSettings.folder);
    expect((screen.getByLabelText(en("theme")) as HTMLSelectElement).value).toBe("dark");
    expect((screen.getByLabelText(en("language")) as HTMLSelectElement).value).toBe("en");
    expect(field(en("concurrency")).value).toBe("4");
    expect(field(en("namingTemplate")).value).toBe(storedSettings.naming_template);
    expect(field(en("cookiesFile")).value).toBe("/home/u/cookies.txt");
    expect((screen.getByRole("checkbox", { name: en("ask") }) as HTMLInputElement).checked).toBe(true);
    expect((screen.getByRole("checkbox", { name: en("clipboardWatch") }) as HTMLInputElement).checked).toBe(true);
    expect([...(screen.getByLabelText(en("language")) as HTMLSelectElement).options].map((o) => o.textContent)).toEqual(["Tiếng Việt", "English"]);
    expect(document.querySelector(".advanced-settings")!.hasAttribute("open")).toBe(false);
  });

  it("switches the language at once, before the write answers, and stores only the language", async () => {
    const write = deferred<Settings>();
    const bridge = await openSettings({ set_settings: () => write.promise });
    fireEvent.change(field(en("folder")), { target: { value: "/typed/not/saved" } });
    fireEvent.change(screen.getByLabelText(en("language")), { target: { value: "vi" } });
    expect(screen.getByRole("heading", { name: vi_("settings") })).toBeTruthy();
    expect(screen.getByRole("button", { name: vi_("history") })).toBeTruthy();
    await waitFor(() => expect(bridge.calls("set_settings")).toHaveLength(1));
    expect(lastSaved(bridge)).toEqual({ ...storedSettings, language: "vi" });
    await act(async () => write.resolve({ ...storedSettings, language: "vi" }));
    expect(field(vi_("folder")).value).toBe("/typed/not/saved");
  });

  it("sends the whole record on Save and shows the stored answer and the saved notice, which keeps its words", async () => {
    const bridge = await openSettings({
      set_settings: (args) => ({ ...(args.settings as Settings), folder: "/stored/canonical" }),
    });
    fireEvent.change(field(en("folder")), { target: { value: "  /home/u/Videos  " } });
    fireEvent.click(screen.getByRole("checkbox", { name: en("telemetry") }));
    fireEvent.click(screen.getByRole("button", { name: en("save") }));
    expect(await screen.findByText(en("saved"))).toBeTruthy();
    expect(screen.getByText(en("saved")).className).toBe("success");
    expect(lastSaved(bridge)).toEqual({ ...storedSettings, folder: "  /home/u/Videos  ", telemetry_enabled: true });
    expect(field(en("folder")).value).toBe("/stored/canonical");
    fireEvent.click(screen.getByRole("button", { name: en("home") }));
    fireEvent.click(screen.getByRole("button", { name: en("settings") }));
    expect(screen.getByText(en("saved"))).toBeTruthy();
    // A later change of language turns the page, not the notice of a moment that has passed.
    fireEvent.change(screen.getByLabelText(en("language")), { target: { value: "vi" } });
    expect(screen.getByRole("heading", { name: vi_("settings") })).toBeTruthy();
    await waitFor(() => expect(lastSaved(bridge).language).toBe("vi"));
    expect(screen.getByText(en("saved")).className).toBe("success");
    expect(screen.queryByText(vi_("saved"))).toBeNull();
  });

  it.each([
    ["", 0, "0"],
    ["2.5", 2.5, "2.5"],
  ])("sends the concurrency %j as %j and reports the refusal generally", async (typed, sent, shown) => {
    const bridge = await openSettings({ set_settings: () => Promise.reject("Cài đặt không hợp lệ: concurrency") });
    fireEvent.change(field(en("concurrency")), { target: { value: typed } });
    expect(field(en("concurrency")).value).toBe(shown);
    fireEvent.click(screen.getByRole("button", { name: en("save") }));
    expect(await screen.findByText(en("errGENERIC"))).toBeTruthy();
    expect(screen.getByText(en("errGENERIC")).className).toBe("error");
    expect(lastSaved(bridge).concurrency).toBe(sent);
    expect(screen.queryByText("Cài đặt không hợp lệ: concurrency")).toBeNull();
  });

  it("sends a template as typed and shows only the general notice when it is refused", async () => {
    const bridge = await openSettings({ set_settings: () => Promise.reject("Cài đặt không hợp lệ: mẫu tên tệp") });
    fireEvent.change(field(en("namingTemplate")), { target: { value: "$HOME/%(title)s.%(ext)s" } });
    fireEvent.click(screen.getByRole("button", { name: en("save") }));
    expect(await screen.findByText(en("errGENERIC"))).toBeTruthy();
    expect(lastSaved(bridge).naming_template).toBe("$HOME/%(title)s.%(ext)s");
    expect(field(en("namingTemplate")).value).toBe("$HOME/%(title)s.%(ext)s");
  });

  it("puts a picked cookie file into the page copy only, and shows the picker's failure as it comes", async () => {
    let n = 0;
    const bridge = await openSettings({
      pick_cookies_file: () => (++n === 1 ? "/home/u/cookies.txt" : n === 2 ? null : Promise.reject("Tệp cookies không hợp lệ: thiếu tiêu đề Netscape")),
    });
    const choose = screen.getByRole("button", { name: en("choose") });
    await act(async () => fireEvent.click(choose));
    expect(field(en("cookiesFile")).value).toBe("/home/u/cookies.txt");
    expect(bridge.calls("set_settings")).toHaveLength(0);
    await act(async () => fireEvent.click(choose));
    expect(field(en("cookiesFile")).value).toBe("/home/u/cookies.txt");
    await act(async () => fireEvent.click(choose));
    expect(screen.getByText("Tệp cookies không hợp lệ: thiếu tiêu đề Netscape").className).toBe("error");
    fireEvent.click(screen.getByRole("button", { name: en("home") }));
    fireEvent.click(screen.getByRole("button", { name: en("settings") }));
    expect(field(en("cookiesFile")).value).toBe("/home/u/cookies.txt");
    expect(screen.queryByText("Tệp cookies không hợp lệ: thiếu tiêu đề Netscape")).toBeNull();
  });

  it("writes the clipboard watch to local storage only", async () => {
    const bridge = await openSettings();
    const box = screen.getByRole("checkbox", { name: en("clipboardWatch") });
    fireEvent.click(box);
    expect(window.localStorage.getItem("marqen_clipboard_watch")).toBe("0");
    fireEvent.click(box);
    expect(window.localStorage.getItem("marqen_clipboard_watch")).toBe("1");
    expect(bridge.calls("set_settings")).toHaveLength(0);
  });

  it("shows the save error of a failed quick change while the later change decides", async () => {
    let n = 0;
    const bridge = await openSettings({
      set_settings: (args) => (++n === 1 ? Promise.reject("busy") : (args.settings as Settings)),
    });
    const theme = screen.getByLabelText(en("theme")) as HTMLSelectElement;
    fireEvent.change(theme, { target: { value: "light" } });
    fireEvent.change(theme, { target: { value: "dark" } });
    expect(await screen.findByText(en("settingsSaveError"))).toBeTruthy();
    await waitFor(() => expect(bridge.calls("set_settings")).toHaveLength(2));
    expect(lastSaved(bridge).theme).toBe("dark");
    expect(theme.value).toBe("dark");
  });

  // A failed language change shows its error in the language the page went back to.
  it.each([
    ["theme", "light", "dark"],
    ["language", "vi", "en"],
  ])("goes back to the old value when a quick change of the %s fails", async (key, changed, old) => {
    await openSettings({ set_settings: () => Promise.reject("busy") });
    fireEvent.change(screen.getByLabelText(en(key as TextKey)), { target: { value: changed } });
    expect((document.getElementById(`settings-${key}`) as HTMLSelectElement).value).toBe(changed);
    expect(await screen.findByText(en("settingsSaveError"))).toBeTruthy();
    expect((document.getElementById(`settings-${key}`) as HTMLSelectElement).value).toBe(old);
    expect(screen.getByRole("heading", { name: en("settings") })).toBeTruthy();
  });
});
