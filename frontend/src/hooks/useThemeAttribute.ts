import { useEffect } from "react";
import type { Theme } from "../api/types";
import { applyTheme } from "../lib/format";

export function useThemeAttribute(theme: Theme): void {
  useEffect(() => {
    applyTheme(theme);
  }, [theme]);
}
