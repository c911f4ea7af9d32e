// Written by scripts/update-contract.sh from the program's call table and page events:
// do not edit. A unit test of the program fails while this file is out of date.
import type { Entry, ExportBundle, ExportDownload, ExportResult, ImportResult, PageHost, Preferences, Settings, Tag, VaultStats } from '../lib/records';

/** The operations of the back end that the page calls, each resolving with its result. */
export interface Service {
  CreateManualEntry(content: string, title: string, type: string): Promise<Entry>;
  UpdateEntryContent(id: string, content: string): Promise<void>;
  GetAppVersion(): Promise<string>;
  GetVaultStats(): Promise<VaultStats>;
  GetAllEntries(typeFilter: string): Promise<Entry[]>;
  SearchAllEntries(query: string, typeFilter: string): Promise<Entry[]>;
  GetEntriesByDate(date: string, typeFilter: string): Promise<Entry[]>;
  SearchEntriesByDate(query: string, date: string, typeFilter: string): Promise<Entry[]>;
  GetClipsPage(query: string, date: string, typeFilter: string, pinnedOnly: boolean, sortOrder: string, after: string, limit: number): Promise<ClipsPage>;
  CountClips(query: string, date: string, typeFilter: string, pinnedOnly: boolean): Promise<number>;
  UpdateEntryType(id: string, type: string): Promise<string>;
  UpdateEntryTitle(id: string, title: string): Promise<void>;
  SetPinned(id: string, pinned: boolean): Promise<void>;
  DeleteEntry(id: string): Promise<void>;
  GetAvailableTags(): Promise<Tag[]>;
  GetEntryContent(id: string): Promise<string>;
  UpdateRetentionPolicy(enabled: boolean, days: number, minUsage: number): Promise<void>;
  GetSettings(): Promise<Settings>;
  GetPreferences(): Promise<Preferences>;
  SetPreferences(changes: Partial<Preferences>): Promise<void>;
  SelectForPaste(id: string): Promise<void>;
  PasteLatest(typeFilter: string): Promise<void>;
  GetImageDataURL(id: string): Promise<string>;
  GetStartAtLogin(): Promise<boolean>;
  SetStartAtLogin(enabled: boolean): Promise<void>;
  ExportClips(types: string[], includeSecrets: boolean): Promise<ExportResult>;
  PickImportFile(): Promise<string>;
  PreviewImport(path: string): Promise<ExportBundle>;
  ConfirmImport(path: string): Promise<ImportResult>;
  GetPageHost(): Promise<PageHost>;
  ExportForDownload(types: string[], includeSecrets: boolean): Promise<ExportDownload>;
  DiscardImport(path: string): Promise<void>;
}

/** The names of every operation, for building the client. */
export const OPERATIONS = [
  'CreateManualEntry',
  'UpdateEntryContent',
  'GetAppVersion',
  'GetVaultStats',
  'GetAllEntries',
  'SearchAllEntries',
  'GetEntriesByDate',
  'SearchEntriesByDate',
  'GetClipsPage',
  'CountClips',
  'UpdateEntryType',
  'UpdateEntryTitle',
  'SetPinned',
  'DeleteEntry',
  'GetAvailableTags',
  'GetEntryContent',
  'UpdateRetentionPolicy',
  'GetSettings',
  'GetPreferences',
  'SetPreferences',
  'SelectForPaste',
  'PasteLatest',
  'GetImageDataURL',
  'GetStartAtLogin',
  'SetStartAtLogin',
  'ExportClips',
  'PickImportFile',
  'PreviewImport',
  'ConfirmImport',
  'GetPageHost',
  'ExportForDownload',
  'DiscardImport',
] as const satisfies readonly (keyof Service)[];

/** The events the program sends to the page. */
export const EVENTS = {
  refresh: 'clipboard:refresh',
  bundleProgress: 'bundle:progress',
  secretModeAvailable: 'secretModeAvailable',
  indexing: 'vault:indexing',
} as const;

/** The bridge's token header, and where the page trades a page code for the token. */
export const BRIDGE = {
  tokenHeader: 'X-Brindlemoor-Token',
  codeHeader: 'X-Brindlemoor-Code',
  sessionPath: '/api/session',
} as const;

/**
 * How bundles travel for a page in a browser (GetPageHost() === 'browser'): an
 * import file of at most `maxUploadBytes` is POSTed to `upload`, which answers its
 * path; a download is fetched once from `download` + its id. Both carry the token
 * as every call does.
 */
export const TRANSFERS = {
  upload: '/api/upload',
  download: '/api/download/',
  maxUploadBytes: 16777216,
} as const;

/** One page of the clip list (GetClipsPage); `next` is empty after the last page. */
export interface ClipsPage {
  entries: Entry[];
  next: string;
  change: number;
}

/** The payload of EVENTS.refresh: the vault's change count after the change. */
export interface RefreshPayload {
  change: number;
}

/** The answer of BRIDGE.sessionPath: the token that a page code was traded for. */
export interface SessionGrant {
  token: string;
}
