import { useCallback, useState } from "react";

export interface Toast {
  id: string;
  ok: boolean;
  title: string;
  sub?: string;
  path?: string;
}

export const TOAST_MAX = 3;
export const TOAST_OK_MS = 12_000;
export const TOAST_FAIL_MS = 8_000;

export function useToasts() {
  const [toasts, setToasts] = useState<Toast[]>([]);

  const dismissToast = useCallback((id: string) => {
    setToasts((list) => list.filter((x) => x.id !== id));
  }, []);

  const pushToast = useCallback(
    (toast: Toast) => {
      setToasts((list) => [...list.slice(-(TOAST_MAX - 1)), toast]);
      // Each toast's timer runs to its end; a toast dismissed or pushed out earlier is simply gone.
      setTimeout(() => dismissToast(toast.id), toast.ok ? TOAST_OK_MS : TOAST_FAIL_MS);
    },
    [dismissToast],
  );

  return { toasts, pushToast, dismissToast };
}

export type PushToast = (toast: Toast) => void;
