import { afterEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";

// Conditions are waited on generously so that a loaded machine does not fail a test.
configure({ asyncUtilTimeout: 5_000 });

// The system's colour preference as the tests set it; dark unless a test says otherwise.
export const systemScheme = { dark: true };

window.matchMedia = ((query: string) => ({
  matches: query.includes("dark") ? systemScheme.dark : false,
  media: query,
  onchange: null,
  addEventListener: () => undefined,
  removeEventListener: () => undefined,
  addListener: () => undefined,
  removeListener: () => undefined,
  dispatchEvent: () => false,
})) as unknown as typeof window.matchMedia;

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  delete window.__MARQEN__;
  systemScheme.dark = true;
  document.documentElement.removeAttribute("data-theme");
});
