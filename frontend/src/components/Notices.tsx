import type { Translate } from "../i18n/texts";
import type { Toast } from "../hooks/useToasts";
import { clipboardLinkText } from "../lib/format";
import { CheckIcon, ClipboardIcon, CrossIcon, FolderIcon } from "./icons";

// React keys for toasts: ids may repeat (two theme toasts in one millisecond), objects do not.
const toastKeys = new WeakMap<Toast, number>();
let nextToastKey = 1;
function keyOf(toast: Toast): number {
  let key = toastKeys.get(toast);
  if (key === undefined) {
    key = nextToastKey++;
    toastKeys.set(toast, key);
  }
  return key;
}

export function ToastStack({
  t,
  toasts,
  onOpenFile,
  onDismiss,
}: {
  t: Translate;
  toasts: Toast[];
  onOpenFile: (path: string) => void;
  onDismiss: (id: string) => void;
}) {
  if (toasts.length === 0) return null;
  return (
    <section className="toast-stack" aria-label={t("notifications")} aria-live="polite">
      {toasts.map((toast) => (
        <div key={keyOf(toast)} className={`toast ${toast.ok ? "ok" : "fail"}`} role={toast.ok ? "status" : "alert"}>
          <span className="toast-ico">{toast.ok ? <CheckIcon size={16} /> : <CrossIcon size={16} />}</span>
          <div className="toast-body">
            <strong>{toast.title}</strong>
            {toast.sub ? <span>{toast.sub}</span> : null}
          </div>
          {toast.ok && toast.path ? (
            <button type="button" className="ghost" onClick={() => onOpenFile(toast.path as string)}>
              <FolderIcon size={16} />
              {t("openFileAction")}
            </button>
          ) : null}
          <button type="button" className="toast-close" aria-label={t("dismiss")} onClick={() => onDismiss(toast.id)}>
            <CrossIcon size={14} />
          </button>
        </div>
      ))}
    </section>
  );
}

export function ClipboardBanner({
  t,
  clipboardUrl,
  dismissClipboard,
  acceptClipboardUrl,
}: {
  t: Translate;
  clipboardUrl: string | null;
  dismissClipboard: () => void;
  acceptClipboardUrl: () => void;
}) {
  if (!clipboardUrl) return null;
  return (
    <div className="clip-banner" role="status">
      <span className="clip-ico">
        <ClipboardIcon />
      </span>
      <div className="clip-body">
        <strong>{t("clipboardBanner")}</strong>
        <span>{clipboardLinkText(clipboardUrl)}</span>
      </div>
      <button type="button" className="btn-primary" onClick={acceptClipboardUrl}>
        {t("clipboardUse")}
      </button>
      <button type="button" className="toast-close" aria-label={t("clipboardDismiss")} onClick={dismissClipboard}>
        <CrossIcon size={14} />
      </button>
    </div>
  );
}
