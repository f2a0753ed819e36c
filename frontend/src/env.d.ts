/// <reference types="vite/client" />

declare const __MARQEN_SITE_PREFIX__: string;
declare const __MARQEN_TERMS_URL__: string;
