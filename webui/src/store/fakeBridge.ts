// Stand-ins for the program's bridge in the store's tests: a service whose every operation
// records its calls and answers as told, a pager over a whole list, and a runtime whose events
// the test emits.
import { vi } from 'vitest';
import { CallOptions, type BridgeService, type ClipsPage, type Runtime } from '../bridge';
import type { Entry } from '../lib/records';

export const entry = (id: string, over: Partial<Entry> = {}): Entry => ({
  id,
  content_preview: `preview ${id}`,
  type: 'text',
  title: '',
  created_at: '2025-03-07T10:00:00Z',
  is_pinned: false,
  usage_count: 0,
  last_used_at: '',
  ...over,
});

type Answers = Partial<Record<keyof BridgeService, (...args: never[]) => unknown>>;

/** A service recording each call's arguments (without its CallOptions) and its options apart. */
export function fakeService(answers: Answers = {}) {
  const calls: [string, unknown[]][] = [];
  const options: [string, CallOptions['options']][] = [];
  const service = new Proxy({} as BridgeService, {
    get: (_target, name: string) =>
      async (...args: unknown[]) => {
        const plain = args.filter((a) => !(a instanceof CallOptions));
        const given = args.find((a): a is CallOptions => a instanceof CallOptions);
        calls.push([name, plain]);
        options.push([name, given?.options ?? {}]);
        const answer = answers[name as keyof BridgeService] as ((...a: unknown[]) => unknown) | undefined;
        return answer ? answer(...plain) : null;
      },
  });
  const named = (name: string) => calls.filter(([n]) => n === name).map(([, args]) => args);
  const optionsOf = (name: string) => options.filter(([n]) => n === name).map(([, o]) => o);
  return { service, calls, named, optionsOf };
}

/**
 * GetClipsPage over a whole list (given the call's search text and type filter): pages of it in
 * order, the cursor being the next row's index.
 */
export function paged(rows: (query: string, typeFilter: string) => Entry[] | Promise<Entry[]>, change: () => number = () => 0) {
  return async (...args: never[]): Promise<ClipsPage> => {
    const [query, , typeFilter, , , after, limit] = args as unknown as [string, string, string, boolean, string, string, number];
    const all = await rows(query, typeFilter);
    const from = after === '' ? 0 : Number(after);
    const end = from + limit;
    return { entries: all.slice(from, end), next: end < all.length ? String(end) : '', change: change() };
  };
}

export function fakeRuntime() {
  const handlers = new Map<string, (payload?: unknown) => void>();
  const runtime: Runtime = {
    EventsOn: (name, handler) => {
      handlers.set(name, handler);
      return () => handlers.delete(name);
    },
    EventsEmit: (name, payload) => handlers.get(name)?.(payload),
    WindowMinimise: vi.fn(),
    WindowToggleMaximise: vi.fn(),
    WindowHide: vi.fn(),
    WindowBeginDrag: vi.fn(),
  };
  return { runtime, handlers };
}
