import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { translate, type TextKey } from "../i18n/texts";
import { WINDOW_RESIZE_EVENT } from "../shell/bridge";
import { installFakeBridge } from "../test/fakeBridge";
import { TitleBar } from "./TitleBar";

const t = (key: TextKey) => translate("en", key);

function windowShell(maximized: { value: boolean | Error }) {
  return installFakeBridge({
    "plugin:window|is_maximized": () => (maximized.value instanceof Error ? Promise.reject("no window") : maximized.value),
    "plugin:window|toggle_maximize": () => null,
    "plugin:window|minimize": () => null,
    "plugin:window|close": () => null,
  });
}

describe("TitleBar", () => {
  it("follows the window's maximised state through the resize event", async () => {
    const state = { value: true as boolean | Error };
    const bridge = windowShell(state);
    const { unmount } = render(<TitleBar t={t} />);
    expect(await screen.findByRole("button", { name: "Restore" })).toBeTruthy();
    expect(bridge.calls("plugin:window|is_maximized")[0][1]).toEqual({ label: "main" });
    await waitFor(() => expect(bridge.listeners(WINDOW_RESIZE_EVENT)).toHaveLength(1));
    expect(bridge.calls("plugin:event|listen")[0][1]).toMatchObject({
      event: WINDOW_RESIZE_EVENT,
      target: { kind: "Window", label: "main" },
    });

    state.value = false;
    act(() => bridge.emit(WINDOW_RESIZE_EVENT, { width: 1120, height: 760 }));
    expect(await screen.findByRole("button", { name: "Maximize" })).toBeTruthy();

    unmount();
    await waitFor(() => expect(bridge.listeners(WINDOW_RESIZE_EVENT)).toHaveLength(0));
  });

  it("keeps its state when the question fails", async () => {
    const bridge = windowShell({ value: new Error() });
    render(<TitleBar t={t} />);
    await waitFor(() => expect(bridge.calls("plugin:window|is_maximized")).toHaveLength(1));
    expect(screen.getByRole("button", { name: "Maximize" })).toBeTruthy();
  });

  it.each([
    ["Minimize", "plugin:window|minimize"],
    ["Maximize", "plugin:window|toggle_maximize"],
    ["Close", "plugin:window|close"],
  ])("the %s button calls %s for the current window", async (name, command) => {
    const bridge = windowShell({ value: false });
    render(<TitleBar t={t} />);
    fireEvent.click(screen.getByRole("button", { name }));
    await waitFor(() => expect(bridge.calls(command)).toEqual([[command, { label: "main" }]]));
  });

  it("marks the header, the brand and the name as drag handles, not the mark or the buttons", () => {
    windowShell({ value: false });
    render(<TitleBar t={t} right={<button type="button">R</button>} />);
    const header = document.querySelector("header.titlebar")!;
    expect(header.hasAttribute("data-marqen-drag-region")).toBe(true);
    expect(document.querySelector(".titlebar-brand")!.hasAttribute("data-marqen-drag-region")).toBe(true);
    expect(screen.getByText("Marqen").hasAttribute("data-marqen-drag-region")).toBe(true);
    expect(document.querySelector(".titlebar-mark")!.hasAttribute("data-marqen-drag-region")).toBe(false);
    expect(document.querySelector("[data-marqen-drag-region] button[data-marqen-drag-region]")).toBeNull();
  });

  it("toggles once per double click: the shell handles drag handles, the header the rest", async () => {
    const bridge = windowShell({ value: false });
    render(<TitleBar t={t} right={<button type="button">R</button>} />);
    fireEvent.doubleClick(document.querySelector("header.titlebar")!);
    fireEvent.doubleClick(screen.getByText("Marqen"));
    expect(bridge.calls("plugin:window|toggle_maximize")).toHaveLength(0);
    fireEvent.doubleClick(document.querySelector(".titlebar-mark")!);
    fireEvent.doubleClick(screen.getByRole("button", { name: "R" }));
    await waitFor(() => expect(bridge.calls("plugin:window|toggle_maximize")).toHaveLength(2));
  });

  it("shows only the brand and the window buttons without tabs and right slot", () => {
    windowShell({ value: false });
    render(<TitleBar t={t} />);
    expect(document.querySelector(".titlebar-right")).toBeNull();
    expect(screen.getAllByRole("button")).toHaveLength(3);
  });
});
