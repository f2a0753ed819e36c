import { invoke, windowLabel } from "../shell/bridge";

// The shell's own commands that the page calls for its window and the clipboard.

export const windowApi = {
  isMaximized: () => invoke<boolean>("plugin:window|is_maximized", { label: windowLabel() }),
  toggleMaximize: () => invoke<null>("plugin:window|toggle_maximize", { label: windowLabel() }),
  minimize: () => invoke<null>("plugin:window|minimize", { label: windowLabel() }),
  close: () => invoke<null>("plugin:window|close", { label: windowLabel() }),
};

/** The clipboard's text, or null when it holds none. */
export async function readClipboardText(): Promise<string | null> {
  const text = await invoke<unknown>("plugin:clipboard-manager|read_text", {});
  return typeof text === "string" ? text : null;
}
