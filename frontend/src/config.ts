// Build settings (vite.config.ts): the maker's web-site prefix that open_external_url accepts and
// the terms-of-use page under it.
export const SITE_PREFIX: string = __MARQEN_SITE_PREFIX__;
export const TERMS_URL: string = __MARQEN_TERMS_URL__;

/** The address as shown in the terms link: without its scheme. */
export function addressWithoutScheme(url: string): string {
  return url.replace(/^[a-z][a-z0-9+.-]*:\/\//i, "");
}
