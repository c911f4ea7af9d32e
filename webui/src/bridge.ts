// The page's only link to the program: operation calls, the event stream, window commands and,
// for a page in a browser, the downloads and uploads of bundles, all over the loopback HTTP
// bridge that served this page.
//
// The program opens the page at /#token=<64 hex>. The token is read once, at load, and removed
// from the address so that it shows up neither in the address bar nor in a bookmark. It is kept
// in the tab's session storage (gone with the tab, never written to disk by the window) so that
// a reload of the same tab still reaches the program. Without a token the bridge counts as
// absent: the page starts with empty data.
//
// A window that the program starts as another process (a browser given the address on its
// command line) opens /#code=<64 hex> instead: a code that works once, for a short while. The
// page takes it off the address at once, trades it for the token before its first call, and
// keeps the token in this page's memory alone: not in the address, not in any storage.
import { BRIDGE, EVENTS, OPERATIONS, TRANSFERS, type ClipsPage, type Service, type SessionGrant } from './generated/contract';
import type { DownloadFile } from './lib/records';
import { saveFile } from './lib/saveFile';

export { EVENTS, TRANSFERS, type ClipsPage, type Service };

export const TOKEN_HEADER = BRIDGE.tokenHeader;
/** A call with this header stops any earlier call with the same value still running in the program. */
export const SUPERSEDE_HEADER = 'X-Brindlemoor-Supersede';

/**
 * How one call is made, passed after its arguments: `supersede` names the kind of call (the
 * page's own instance and what the call is for), so that the program stops an earlier call of
 * that kind still running; `signal` drops the call from here, which also stops it there.
 */
export class CallOptions {
  constructor(readonly options: { supersede?: string; signal?: AbortSignal }) {}
}

/** Every operation of `Service`, also taking CallOptions after its arguments. */
export type WithCallOptions<S> = {
  [K in keyof S]: S[K] extends (...args: infer A) => infer R ? (...args: [...A, CallOptions?]) => R : S[K];
};

/** The service as the page's store uses it. */
export type BridgeService = WithCallOptions<Service>;

/** The answer to a call that a newer call of its kind stopped (409), which is nobody's failure. */
export class SupersededError extends Error {}

/** Whether a call ended because a newer one took its place (here or in the program). */
export function isSuperseded(error: unknown): boolean {
  return error instanceof SupersededError || (error instanceof DOMException && error.name === 'AbortError');
}

/** A short random name of this page load, which keeps its kinds of calls apart from another page's. */
export function newPageInstanceId(): string {
  const bytes = new Uint8Array(8);
  crypto.getRandomValues(bytes);
  return [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
}

export type EventHandler = (payload?: unknown) => void;

/** Named events in both directions and the window commands of the frameless window. */
export interface Runtime {
  /** Subscribes a handler; the returned function unsubscribes it. */
  EventsOn(name: string, handler: EventHandler): () => void;
  /** Delivers an event to the page's own subscribers. */
  EventsEmit(name: string, payload?: unknown): void;
  WindowMinimise(): void;
  WindowToggleMaximise(): void;
  WindowHide(): void;
  /** Starts moving the window with the pointer (the title bar's drag region). */
  WindowBeginDrag(): void;
}

/**
 * Bundles to and from the program for a page in a browser, which has no native file dialogs
 * (GetPageHost answers 'browser'). Failures reject with the program's message.
 */
export interface Transfers {
  /**
   * Sends an import file; resolves with the path the program keeps it under, for PreviewImport
   * and ConfirmImport. A file over TRANSFERS.maxUploadBytes is refused here, unsent.
   */
  upload(file: Blob): Promise<string>;
  /** Fetches a file the program made for download (once) and hands it to the browser's downloads. */
  download(file: DownloadFile): Promise<void>;
}

export interface Bridge {
  service: BridgeService | null;
  runtime: Runtime | null;
  transfers: Transfers | null;
}

/** Takes the token from a "#token=<hex>" fragment; null when there is none. */
export function tokenFromHash(hash: string): string | null {
  const match = /(?:^#|&)token=([0-9a-fA-F]+)(?:&|$)/.exec(hash);
  return match ? match[1] : null;
}

/** Takes the single-use code from a "#code=<hex>" fragment; null when there is none. */
export function codeFromHash(hash: string): string | null {
  const match = /(?:^#|&)code=([0-9a-fA-F]+)(?:&|$)/.exec(hash);
  return match ? match[1] : null;
}

/** The token, or the trade of a code that brings it: what every request waits for. */
export type TokenSource = string | Promise<string>;

// Runs `use` with the token: at once when it is known, else once the trade brings it.
function withToken<T>(token: TokenSource, use: (token: string) => T | Promise<T>): T | Promise<T> {
  return typeof token === 'string' ? use(token) : token.then(use);
}

/**
 * The page state kept across a released web view, from a "#token=<hex>&state=<json>" fragment
 * (URI-encoded); null when there is none.
 */
export function pageStateFromHash(hash: string): string | null {
  const match = /(?:^#|&)state=([^&]*)/.exec(hash);
  if (!match) return null;
  try {
    return decodeURIComponent(match[1]);
  } catch {
    return null;
  }
}

/** The text of a failed call: the server's {"error": text}, or a description of what went wrong. */
async function failureText(response: Response): Promise<string> {
  const body = await response.text();
  try {
    const parsed: unknown = JSON.parse(body);
    if (parsed && typeof parsed === 'object' && typeof (parsed as { error?: unknown }).error === 'string') {
      return (parsed as { error: string }).error;
    }
  } catch {
    // not JSON: fall through to the status line
  }
  return `request failed with status ${response.status}`;
}

/**
 * Trades a single-use page code for the token. The program takes a code once, within a short
 * while of opening the window; a wrong, spent or expired one rejects with the program's reason.
 */
export async function exchangeCode(code: string, fetchFn: typeof fetch = fetch): Promise<string> {
  // In a header, never in the address: addresses are what servers and browsers keep.
  const response = await fetchFn(BRIDGE.sessionPath, { method: 'POST', headers: { [BRIDGE.codeHeader]: code } });
  if (!response.ok) throw new Error(await failureText(response));
  const grant = (await response.json()) as Partial<SessionGrant> | null;
  if (typeof grant?.token !== 'string') throw new Error('the program traded the page code for no token');
  return grant.token;
}

export function createService(token: TokenSource, fetchFn: typeof fetch = fetch): BridgeService {
  const call = async (operation: string, args: unknown[], options: CallOptions['options']): Promise<unknown> => {
    const headers: Record<string, string> = {
      [TOKEN_HEADER]: typeof token === 'string' ? token : await token,
      'Content-Type': 'application/json',
    };
    if (options.supersede) headers[SUPERSEDE_HEADER] = options.supersede;
    const response = await fetchFn(`/api/call/${operation}`, {
      method: 'POST',
      headers,
      body: JSON.stringify(args),
      signal: options.signal,
    });
    if (response.status === 409) throw new SupersededError(await failureText(response));
    if (!response.ok) throw new Error(await failureText(response));
    const text = await response.text();
    return text === '' ? null : JSON.parse(text);
  };
  const service: Record<string, (...args: unknown[]) => Promise<unknown>> = {};
  for (const operation of OPERATIONS) {
    service[operation] = (...args) => {
      const last = args.at(-1);
      return last instanceof CallOptions ? call(operation, args.slice(0, -1), last.options) : call(operation, args, {});
    };
  }
  return service as unknown as BridgeService;
}

/** The refusal of an import file over the upload limit, in the program's words. */
export const UPLOAD_TOO_LARGE = `the import file is larger than ${TRANSFERS.maxUploadBytes / (1024 * 1024)} MiB`;

// How long a downloaded file's address stays valid: the browser reads it after the click returns.
const DOWNLOAD_URL_MS = 60_000;

export function createTransfers(token: TokenSource, fetchFn: typeof fetch = fetch, save: typeof saveFile = saveFile): Transfers {
  const tokenHeader = async (): Promise<Record<string, string>> => ({ [TOKEN_HEADER]: typeof token === 'string' ? token : await token });
  return {
    async upload(file) {
      // The program refuses it too, after reading it: no use sending it.
      if (file.size > TRANSFERS.maxUploadBytes) throw new Error(UPLOAD_TOO_LARGE);
      const response = await fetchFn(TRANSFERS.upload, {
        method: 'POST',
        headers: { ...(await tokenHeader()), 'Content-Type': 'application/octet-stream' },
        body: file,
      });
      if (!response.ok) throw new Error(await failureText(response));
      return (await response.json()) as string;
    },
    async download(file) {
      const response = await fetchFn(TRANSFERS.download + encodeURIComponent(file.id), { headers: await tokenHeader() });
      if (!response.ok) throw new Error(await failureText(response));
      const url = URL.createObjectURL(await response.blob());
      save(url, file.name);
      setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_URL_MS);
    },
  };
}

/** Splits a Server-Sent Events text into complete messages; returns them and the unfinished rest. */
export function parseEventChunk(buffer: string): { events: { name: string; payload: unknown }[]; rest: string } {
  const events: { name: string; payload: unknown }[] = [];
  const normalised = buffer.replace(/\r\n?/g, '\n');
  const blocks = normalised.split('\n\n');
  const rest = blocks.pop() ?? '';
  for (const block of blocks) {
    const data = block
      .split('\n')
      .filter((line) => line.startsWith('data:'))
      .map((line) => line.slice(5).replace(/^ /, ''))
      .join('\n');
    if (!data) continue; // keep-alive comments and empty blocks
    try {
      const message = JSON.parse(data) as { name?: unknown; payload?: unknown };
      if (typeof message.name === 'string') events.push({ name: message.name, payload: message.payload ?? undefined });
    } catch (error) {
      console.error('Ignoring a malformed event:', error);
    }
  }
  return { events, rest };
}

const RECONNECT_FIRST_MS = 500;
const RECONNECT_MAX_MS = 10_000;

export interface RuntimeOptions {
  fetchFn?: typeof fetch;
  /** Event names delivered to subscribers after the stream comes back from a drop. */
  refreshEvents?: string[];
}

export function createRuntime(token: TokenSource, options: RuntimeOptions = {}): Runtime {
  const fetchFn = options.fetchFn ?? fetch;
  const refreshEvents = options.refreshEvents ?? [EVENTS.refresh];
  const handlers = new Map<string, Set<EventHandler>>();
  let streaming = false;

  const deliver = (name: string, payload?: unknown): void => {
    for (const handler of [...(handlers.get(name) ?? [])]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(`Handler of "${name}" failed:`, error);
      }
    }
  };

  // Reads one connection of the stream until it ends; returns whether it was open at all.
  // `onOpen` runs once the server has accepted the stream.
  const readStream = async (onOpen: () => void): Promise<boolean> => {
    const response = await withToken(token, (value) => fetchFn('/api/events', { headers: { [TOKEN_HEADER]: value } }));
    if (!response.ok || !response.body) return false;
    onOpen();
    const reader = response.body.getReader();
    const decoder = new TextDecoder();
    let buffer = '';
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return true;
      buffer += decoder.decode(value, { stream: true });
      const parsed = parseEventChunk(buffer);
      buffer = parsed.rest;
      for (const event of parsed.events) deliver(event.name, event.payload);
    }
  };

  // One stream for the page's life, reconnected with a growing pause. After a drop the program
  // may have restarted with a different list, so the refresh handlers run once it is back.
  const keepStreaming = async (): Promise<void> => {
    let delay = RECONNECT_FIRST_MS;
    let everOpened = false;
    for (;;) {
      try {
        await readStream(() => {
          if (everOpened) for (const name of refreshEvents) deliver(name);
          everOpened = true;
          delay = RECONNECT_FIRST_MS;
        });
      } catch {
        // refused or cut off: try again after the pause
      }
      await new Promise((resolve) => setTimeout(resolve, delay));
      delay = Math.min(delay * 2, RECONNECT_MAX_MS);
    }
  };

  const windowCommand = (command: string): void => {
    void Promise.resolve(withToken(token, (value) => fetchFn(`/api/window/${command}`, { method: 'POST', headers: { [TOKEN_HEADER]: value } })))
      .then((response) => {
        // 409: the program runs without a window (a browser on --serve); nothing to do.
        if (!response.ok && response.status !== 409) console.error(`Window command ${command} failed: ${response.status}`);
      })
      .catch((error: unknown) => console.error(`Window command ${command} failed:`, error));
  };

  return {
    EventsOn(name, handler) {
      if (!streaming) {
        streaming = true;
        void keepStreaming();
      }
      let set = handlers.get(name);
      if (!set) handlers.set(name, (set = new Set()));
      set.add(handler);
      return () => set.delete(handler);
    },
    EventsEmit: deliver,
    WindowMinimise: () => windowCommand('minimise'),
    WindowToggleMaximise: () => windowCommand('toggle-maximise'),
    WindowHide: () => windowCommand('hide'),
    WindowBeginDrag: () => windowCommand('begin-drag'),
  };
}

const SESSION_TOKEN_KEY = 'brindlemoor-token';

/** Builds the bridge for this page load from its address, removing the token or code from the address. */
export function connectBridge(location: Location, history: History, session?: Storage, fetchFn: typeof fetch = fetch): Bridge {
  let token = tokenFromHash(location.hash);
  const code = token ? null : codeFromHash(location.hash);
  if (location.hash) history.replaceState(history.state, '', location.pathname + location.search);
  if (code) {
    const traded = exchangeCode(code, fetchFn);
    // Every call waits for the trade and fails with its reason; the reason is also told once here.
    traded.catch((error: unknown) => console.error('The page code was not taken:', error));
    return { service: createService(traded, fetchFn), runtime: createRuntime(traded, { fetchFn }), transfers: createTransfers(traded, fetchFn) };
  }
  try {
    if (token) session?.setItem(SESSION_TOKEN_KEY, token);
    else token = session?.getItem(SESSION_TOKEN_KEY) ?? null;
  } catch {
    // Storage refused (private mode, quota): the token of this load still works.
  }
  if (!token) return { service: null, runtime: null, transfers: null };
  return { service: createService(token), runtime: createRuntime(token), transfers: createTransfers(token) };
}

// Read before the bridge takes the fragment off the address.
export const keptPageStateText: string | null = typeof window === 'undefined' ? null : pageStateFromHash(window.location.hash);

export const bridge: Bridge =
  typeof window === 'undefined'
    ? { service: null, runtime: null, transfers: null }
    : connectBridge(window.location, window.history, window.sessionStorage);
export const service = bridge.service;
export const runtime = bridge.runtime;
