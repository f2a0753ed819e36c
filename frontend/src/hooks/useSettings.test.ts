import { act, renderHook, waitFor } from "@testing-library/react";
import type { Settings } from "../api/types";
import { deferred, installFakeBridge } from "../test/fakeBridge";
import { translate } from "../i18n/texts";
import { useSettings } from "./useSettings";

const stored: Settings = {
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

// A core whose set_settings answers only when the test says so, one write at a time.
function gatedCore(initial: Settings) {
  let record = { ...initial };
  const writes: Array<{ sent: Settings; answer: ReturnType<typeof deferred<Settings>> }> = [];
  const bridge = installFakeBridge({
    get_settings: () => ({ ...record }),
    set_settings: (args) => {
      const answer = deferred<Settings>();
      const sent = args.settings as Settings;
      writes.push({ sent, answer });
      return answer.promise.then((reply) => {
        record = { ...reply };
        return reply;
      });
    },
  });
  return { bridge, writes, stored: () => record };
}

async function flush() {
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
}

describe("useSettings", () => {
  it("shows an instant change at once and takes the reply's value", async () => {
    const core = gatedCore(stored);
    const { result } = renderHook(() => useSettings());
    act(() => result.current.setSettings(stored));
    let done!: Promise<void>;
    act(() => {
      done = result.current.updateInstantSetting("theme", "light");
    });
    expect(result.current.settings.theme).toBe("light");
    await waitFor(() => expect(core.writes).toHaveLength(1));
    expect(core.writes[0].sent.theme).toBe("light");
    await act(async () => {
      core.writes[0].answer.resolve({ ...core.writes[0].sent });
      await done;
    });
    expect(result.current.settings.theme).toBe("light");
  });

  it("writes two quick changes in order and lets only the latest one's answer count", async () => {
    const core = gatedCore(stored);
    const { result } = renderHook(() => useSettings());
    act(() => result.current.setSettings(stored));
    let first!: Promise<void>;
    let second!: Promise<void>;
    act(() => {
      first = result.current.updateInstantSetting("theme", "light");
    });
    act(() => {
      second = result.current.updateInstantSetting("theme", "dark");
    });
    await waitFor(() => expect(core.writes).toHaveLength(1));
    await flush();
    // The second write has not started: it waits for the first to settle.
    expect(core.writes).toHaveLength(1);
    expect(core.bridge.calls("get_settings")).toHaveLength(1);

    const firstFailed = expect(first).rejects.toBe("Lỗi cài đặt: busy");
    await act(async () => {
      core.writes[0].answer.reject("Lỗi cài đặt: busy");
    });
    await firstFailed;
    // The failure of a write that is no longer the latest leaves the shown value alone.
    expect(result.current.settings.theme).toBe("dark");

    await waitFor(() => expect(core.writes).toHaveLength(2));
    expect(core.writes[1].sent.theme).toBe("dark");
    await act(async () => {
      core.writes[1].answer.resolve({ ...core.writes[1].sent });
      await second;
    });
    expect(result.current.settings.theme).toBe("dark");
  });

  it("ignores a success that is no longer the latest and goes back when the latest fails", async () => {
    const core = gatedCore(stored);
    const { result } = renderHook(() => useSettings());
    act(() => result.current.setSettings(stored));
    let first!: Promise<void>;
    let second!: Promise<void>;
    act(() => {
      first = result.current.updateInstantSetting("language", "en");
    });
    act(() => {
      second = result.current.updateInstantSetting("language", "vi");
    });
    await waitFor(() => expect(core.writes).toHaveLength(1));
    await act(async () => {
      core.writes[0].answer.resolve({ ...core.writes[0].sent });
      await first;
    });
    expect(result.current.settings.language).toBe("vi");

    await waitFor(() => expect(core.writes).toHaveLength(2));
    const secondFailed = expect(second).rejects.toBe("no");
    await act(async () => {
      core.writes[1].answer.reject("no");
    });
    await secondFailed;
    // old is the value the second call saw: "en", set by the first change.
    expect(result.current.settings.language).toBe("en");
  });

  it("writes only the instant key over the stored record, keeping unsaved local edits", async () => {
    const core = gatedCore(stored);
    const { result } = renderHook(() => useSettings());
    act(() => result.current.setSettings({ ...stored, folder: "/tmp/typed-not-saved", concurrency: 7 }));
    let done!: Promise<void>;
    act(() => {
      done = result.current.updateInstantSetting("theme", "light");
    });
    await waitFor(() => expect(core.writes).toHaveLength(1));
    expect(core.writes[0].sent).toEqual({ ...stored, theme: "light" });
    await act(async () => {
      core.writes[0].answer.resolve({ ...core.writes[0].sent });
      await done;
    });
    expect(result.current.settings).toEqual({ ...stored, theme: "light", folder: "/tmp/typed-not-saved", concurrency: 7 });
  });

  it("lets Save wait for a running instant write and send the record that holds the new value", async () => {
    const core = gatedCore(stored);
    const { result } = renderHook(() => useSettings());
    act(() => result.current.setSettings(stored));
    act(() => {
      result.current.updateInstantSetting("language", "en").catch(() => undefined);
    });
    let save!: Promise<void>;
    act(() => {
      save = result.current.saveSettings();
    });
    await waitFor(() => expect(core.writes).toHaveLength(1));
    await flush();
    expect(core.writes).toHaveLength(1);
    await act(async () => {
      core.writes[0].answer.resolve({ ...core.writes[0].sent });
    });
    await waitFor(() => expect(core.writes).toHaveLength(2));
    expect(core.writes[1].sent.language).toBe("en");
    await act(async () => {
      core.writes[1].answer.resolve({ ...core.writes[1].sent, folder: "/stored/by/core" });
      await save;
    });
    expect(result.current.settings.folder).toBe("/stored/by/core");
    expect(result.current.notice).toBe(translate("en", "saved"));
    expect(result.current.noticeIsError).toBe(false);
  });

  it("reports a refused Save with the general text and keeps the typed values", async () => {
    installFakeBridge({ set_settings: () => Promise.reject("Cài đặt không hợp lệ: concurrency") });
    const { result } = renderHook(() => useSettings());
    act(() => result.current.setSettings({ ...stored, concurrency: 0 }));
    await act(async () => {
      await result.current.saveSettings();
    });
    expect(result.current.noticeIsError).toBe(true);
    expect(result.current.notice).toBe(translate("vi", "errGENERIC"));
    expect(result.current.settings.concurrency).toBe(0);
  });

  it("keeps the write queue going after a failure", async () => {
    let n = 0;
    const bridge = installFakeBridge({
      get_settings: () => ({ ...stored }),
      set_settings: (args) => (++n === 1 ? Promise.reject("first fails") : args.settings),
    });
    const { result } = renderHook(() => useSettings());
    act(() => result.current.setSettings(stored));
    await act(async () => {
      await result.current.updateInstantSetting("theme", "light").catch(() => undefined);
    });
    expect(result.current.settings.theme).toBe("dark");
    await act(async () => {
      await result.current.saveSettings();
    });
    expect(bridge.calls("set_settings")).toHaveLength(2);
    expect(result.current.noticeIsError).toBe(false);
  });

  it("binds t to the current language", () => {
    const { result } = renderHook(() => useSettings());
    expect(result.current.t("history")).toBe("Lịch sử");
    act(() => result.current.setSettings({ ...result.current.settings, language: "en" }));
    expect(result.current.t("history")).toBe("History");
    expect(result.current.lang).toBe("en");
  });
});
