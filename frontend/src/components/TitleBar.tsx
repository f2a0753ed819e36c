import { useEffect, useState, type MouseEvent, type ReactNode } from "react";
import { windowApi } from "../api/shell";
import type { Translate } from "../i18n/texts";
import { currentWindowTarget, subscribe, WINDOW_RESIZE_EVENT } from "../shell/bridge";
import { CloseWindowIcon, MaximizeIcon, MinimizeIcon, RestoreIcon } from "./icons";

/** Elements carrying this attribute move the window; the shell handles presses on them. */
export const DRAG_REGION = { "data-marqen-drag-region": "" } as const;
const DRAG_ATTRIBUTE = "data-marqen-drag-region";

const PRODUCT_NAME = "Marqen";

export interface TitleBarProps {
  t: Translate;
  tabs?: ReactNode;
  right?: ReactNode;
}

function ignore(): void {}

export function TitleBar({ t, tabs, right }: TitleBarProps) {
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    let alive = true;
    const ask = () => {
      windowApi.isMaximized().then((answer) => {
        if (alive) setMaximized(answer === true);
      }, ignore);
    };
    ask();
    const stop = subscribe(WINDOW_RESIZE_EVENT, ask, currentWindowTarget());
    return () => {
      alive = false;
      stop();
    };
  }, []);

  // A double press directly on a drag handle is already turned into a maximise toggle by the
  // shell; toggling here as well would undo it. Everywhere else in the header it is ours.
  const onDoubleClick = (event: MouseEvent<HTMLElement>) => {
    const target = event.target as Element | null;
    if (target?.hasAttribute?.(DRAG_ATTRIBUTE)) return;
    windowApi.toggleMaximize().catch(ignore);
  };

  return (
    <header className="titlebar" {...DRAG_REGION} onDoubleClick={onDoubleClick}>
      <div className="titlebar-brand" {...DRAG_REGION}>
        <span className="titlebar-mark">{PRODUCT_NAME[0]}</span>
        <b {...DRAG_REGION}>{PRODUCT_NAME}</b>
      </div>
      {tabs}
      {right ? <div className="titlebar-right">{right}</div> : null}
      <div className="titlebar-controls">
        <button
          type="button"
          aria-label={t("windowMinimize")}
          title={t("windowMinimize")}
          onClick={() => windowApi.minimize().catch(ignore)}
        >
          <MinimizeIcon />
        </button>
        <button
          type="button"
          aria-label={maximized ? t("windowRestore") : t("windowMaximize")}
          title={maximized ? t("windowRestore") : t("windowMaximize")}
          onClick={() => windowApi.toggleMaximize().catch(ignore)}
        >
          {maximized ? <RestoreIcon /> : <MaximizeIcon />}
        </button>
        <button
          type="button"
          className="titlebar-close"
          aria-label={t("windowClose")}
          title={t("windowClose")}
          onClick={() => windowApi.close().catch(ignore)}
        >
          <CloseWindowIcon />
        </button>
      </div>
    </header>
  );
}
