// Records as the back end sends them (JSON keys as on the wire) and the page's own clip record.

export interface Entry {
  id: string;
  content_preview: string;
  type: string;
  title: string;
  created_at: string;
  is_pinned: boolean;
  usage_count?: number | null;
  last_used_at?: string;
}

export interface Tag {
  id: string;
  name: string;
  label: string;
  color: string;
  bg_color: string;
  icon: string;
}

export interface Settings {
  autoCleanEnabled: boolean;
  autoCleanDays: number;
  autoCleanUsage: number;
}

/**
 * The user's preferences as the program keeps them (preferences.json). The page's own keys are
 * absent until first set, except those with a default; keys of a newer version pass through.
 */
export interface Preferences {
  theme: 'dark' | 'light' | 'system';
  sidebarWidth?: number;
  detailWidth?: number;
  showDetailPanel: boolean;
}

/** "bundle:progress": how far a large import or export has come. */
export interface BundleProgress {
  operation: 'import' | 'export';
  done: number;
  total: number;
}

export interface ExportResult {
  exported: number;
  secrets_count: number;
  bundle_path: string;
  secrets_path: string;
}

/** A file the program made for a page in a browser to download: fetched by `id`, saved as `name`. */
export interface DownloadFile {
  id: string;
  name: string;
}

/** An export for a page in a browser: the counts, and the plain bundle then the secrets bundle to download. */
export interface ExportDownload {
  exported: number;
  secrets_count: number;
  files: DownloadFile[];
}

/** Where the page is shown: the program's own window (native file dialogs) or a browser (downloads and uploads). */
export type PageHost = 'window' | 'browser';

export interface BundleEntry {
  id?: string;
  type: string;
  title: string;
  content: string;
  content_preview: string;
  hash?: string;
  is_pinned: boolean;
  created_at: string;
  usage_count: number;
}

export interface ExportBundle {
  version: string;
  format: string;
  app_version: string;
  exported_at: string;
  warning?: string;
  entry_count: number;
  entries: BundleEntry[];
}

export interface ImportResult {
  imported: number;
  skipped: number;
  failed: number;
  errors: string[];
}

export type VaultStats = Record<string, number>;

/** One list row as the page keeps it. */
export interface ClipRecord {
  id: string;
  type: string;
  /** The type a secret returns to when its lock is removed. */
  originalType: string;
  title: string;
  prev: string;
  /** Creation time as received; parse with parseClipTime where a date is needed. */
  time: string;
  pinned: boolean;
  uses: number;
  /** Set on the clip being edited when a reload no longer lists it (deleted or changed elsewhere). */
  removedElsewhere?: boolean;
}

export type ClipChanges = Partial<Pick<ClipRecord, 'pinned' | 'title' | 'type' | 'originalType'>>;

export const FILTERS = ['all', 'pinned', 'secret', 'code', 'sql', 'json', 'url', 'cmd', 'image', 'text', 'mfa'] as const;
export type Filter = (typeof FILTERS)[number];

export const SORT_ORDERS = ['newest', 'mostUsed', 'leastUsed'] as const;
export type SortOrder = (typeof SORT_ORDERS)[number];
