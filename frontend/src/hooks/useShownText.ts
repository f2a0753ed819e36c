import { useCallback, useState } from "react";
import type { TextKey, Translate } from "../i18n/texts";

/**
 * A notice that keeps the words it showed with: its text is taken once, in the language of the
 * first render after `show` (so after whatever the same answer changed, such as a failed
 * language change going back), and a later change of language leaves it as it is.
 */
export function useShownText(t: Translate): [string, (key: TextKey | null) => void] {
  const [shown, setShown] = useState<{ key: TextKey; text?: string } | null>(null);
  // Set while rendering: React renders again at once, before anything reaches the screen.
  if (shown && shown.text === undefined) setShown({ key: shown.key, text: t(shown.key) });
  const show = useCallback((key: TextKey | null) => setShown(key === null ? null : { key }), []);
  return [shown?.text ?? "", show];
}
