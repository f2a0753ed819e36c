import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// Node's own types are not installed for this small config; only the environment is read.
declare const process: { env: Record<string, string | undefined> };

// Addresses of the maker's web site are build settings of CMake (cmake/Frontend.cmake passes
// MARQEN_SITE_PREFIX and MARQEN_TERMS_URL), the same ones the core is built with. The terms
// address must lie under the prefix that the core's open_external_url accepts, or the terms
// link would be refused.
function siteAddresses(mode: string): { sitePrefix: string; termsUrl: string } {
  // The page's own tests run with addresses of their own, whatever the environment holds.
  if (mode === "test") return { sitePrefix: "https://site.test/", termsUrl: "https://site.test/terms" };
  const { MARQEN_SITE_PREFIX: sitePrefix, MARQEN_TERMS_URL: termsUrl } = process.env;
  if (sitePrefix === undefined || termsUrl === undefined) {
    throw new Error("MARQEN_SITE_PREFIX and MARQEN_TERMS_URL are not set: the page is built by the CMake build");
  }
  if (!sitePrefix.startsWith("https://") || !termsUrl.startsWith(sitePrefix)) {
    throw new Error(`MARQEN_TERMS_URL (${termsUrl}) must begin with MARQEN_SITE_PREFIX (${sitePrefix})`);
  }
  return { sitePrefix, termsUrl };
}

// The build is embedded into the executable: exactly one document, one module script and one
// style sheet, with content-hashed names and nothing inline.
export default defineConfig(({ mode }) => {
  const { sitePrefix, termsUrl } = siteAddresses(mode);
  return {
    plugins: [react()],
    base: "/",
    publicDir: false,
    define: {
      __MARQEN_SITE_PREFIX__: JSON.stringify(sitePrefix),
      __MARQEN_TERMS_URL__: JSON.stringify(termsUrl),
    },
    build: {
      outDir: "../dist",
      emptyOutDir: true,
      cssCodeSplit: false,
      modulePreload: false,
      assetsInlineLimit: 0,
      rolldownOptions: {
        output: {
          entryFileNames: "assets/index-[hash].js",
          assetFileNames: "assets/index-[hash][extname]",
          codeSplitting: false,
        },
      },
    },
    test: {
      environment: "jsdom",
      globals: true,
      include: ["src/**/*.test.{ts,tsx}"],
      setupFiles: ["src/test/setup.ts"],
      testTimeout: 30_000,
    },
  };
});
