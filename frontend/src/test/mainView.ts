import { screen } from "@testing-library/react";
import type { Settings } from "../api/types";
import { installFakeBridge, type Handler } from "./fakeBridge";

export const storedSettings: Settings = {
  folder: "/home/u/Downloads/Marqen",
  theme: "dark",
  language: "en",
  ask_when_download: false,
  tos_accepted: true,
  concurrency: 3,
  naming_template: "%(title).180B [%(id)s].%(ext)s",
  telemetry_enabled: false,
  cookies_file: "",
};

/** A core that has passed the gates, with the given commands answered on top. */
export function mainViewCore(more: Record<string, Handler> = {}, settings: Partial<Settings> = {}) {
  window.localStorage.setItem("marqen_onboarded_v1", "1");
  let record: Settings = { ...storedSettings, ...settings };
  return installFakeBridge({
    get_settings: () => ({ ...record }),
    set_settings: (args) => (record = { ...(args.settings as Settings) }),
    list_downloads: () => [],
    list_active_jobs: () => [],
    "plugin:window|is_maximized": () => false,
    "plugin:clipboard-manager|read_text": () => "",
    ...more,
  });
}

export async function mainViewShown() {
  await screen.findByRole("navigation");
}
