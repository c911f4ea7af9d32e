import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  CallOptions,
  codeFromHash,
  connectBridge,
  createRuntime,
  createService,
  createTransfers,
  isSuperseded,
  parseEventChunk,
  SUPERSEDE_HEADER,
  SupersededError,
  TOKEN_HEADER,
  tokenFromHash,
  TRANSFERS,
  UPLOAD_TOO_LARGE,
} from './bridge';

const TOKEN = 'ab'.repeat(32);

describe('token', () => {
  it.each([
    [`#token=${TOKEN}`, TOKEN],
    [`#x=1&token=${TOKEN}`, TOKEN],
    ['#token=', null],
    ['#token=zz', null],
    ['', null],
  ])('%o gives %o', (hash, token) => {
    expect(tokenFromHash(hash)).toBe(token);
  });

  it('is removed from the address once read', () => {
    const replaceState = vi.fn();
    const bridge = connectBridge(
      { hash: `#token=${TOKEN}`, pathname: '/', search: '' } as Location,
      { state: null, replaceState } as unknown as History,
    );
    expect(replaceState).toHaveBeenCalledWith(null, '', '/');
    expect(bridge.service).not.toBeNull();
    expect(connectBridge({ hash: '', pathname: '/', search: '' } as Location, { replaceState } as unknown as History)).toEqual({
      service: null,
      runtime: null,
      transfers: null,
    });
  });

  it('survives a reload of the same tab through session storage only', () => {
    const history = { state: null, replaceState: vi.fn() } as unknown as History;
    const session = new Map<string, string>();
    const storage = {
      getItem: (k: string) => session.get(k) ?? null,
      setItem: (k: string, v: string) => void session.set(k, v),
    } as unknown as Storage;
    connectBridge({ hash: `#token=${TOKEN}`, pathname: '/', search: '' } as Location, history, storage);
    const reloaded = connectBridge({ hash: '', pathname: '/', search: '' } as Location, history, storage);
    expect(reloaded.service).not.toBeNull();
    // Another tab (another session store) has no token.
    const otherTab = connectBridge({ hash: '', pathname: '/', search: '' } as Location, history, {
      getItem: () => null,
      setItem: () => undefined,
    } as unknown as Storage);
    expect(otherTab.service).toBeNull();
  });
});

describe('page code', () => {
  const CODE = 'cd'.repeat(32);
  const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });
  const recordingStorage = () => {
    const written = new Map<string, string>();
    const storage = {
      getItem: (k: string) => written.get(k) ?? null,
      setItem: (k: string, v: string) => void written.set(k, v),
    } as unknown as Storage;
    return { written, storage };
  };

  it.each([
    [`#code=${CODE}`, CODE],
    [`#code=${CODE}&state=%7B%7D`, CODE],
    [`#token=${TOKEN}`, null],
    ['#code=', null],
    ['#code=not-hex', null],
  ])('%o gives %o', (hash, code) => {
    expect(codeFromHash(hash)).toBe(code);
  });

  it('is taken off the address at once and traded for the token before the first call, which stays in memory', async () => {
    let grant!: (response: Response) => void;
    const fetchFn = vi.fn((url: string) =>
      url === '/api/session' ? new Promise<Response>((resolve) => (grant = resolve)) : Promise.resolve(json(200, '1.2.3')),
    );
    const replaceState = vi.fn();
    const { written, storage } = recordingStorage();
    const bridge = connectBridge(
      { hash: `#code=${CODE}`, pathname: '/', search: '' } as Location,
      { state: null, replaceState } as unknown as History,
      storage,
      fetchFn as unknown as typeof fetch,
    );
    expect(replaceState).toHaveBeenCalledWith(null, '', '/');

    const version = bridge.service!.GetAppVersion();
    await Promise.resolve();
    // Only the trade has gone out: the call waits for its token.
    expect(fetchFn).toHaveBeenCalledTimes(1);
    const [url, init] = fetchFn.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/api/session');
    expect(init.method).toBe('POST');
    expect((init.headers as Record<string, string>)['X-Brindlemoor-Code']).toBe(CODE);

    grant(json(200, { token: TOKEN }));
    await expect(version).resolves.toBe('1.2.3');
    const [callUrl, callInit] = fetchFn.mock.calls[1] as unknown as [string, RequestInit];
    expect(callUrl).toBe('/api/call/GetAppVersion');
    expect((callInit.headers as Record<string, string>)[TOKEN_HEADER]).toBe(TOKEN);
    expect(fetchFn).toHaveBeenCalledTimes(2); // traded once, for every call after it too
    await bridge.service!.GetAppVersion();
    expect(fetchFn.mock.calls.filter(([u]) => u === '/api/session')).toHaveLength(1);
    expect(written.size).toBe(0);
  });

  it('that the program refuses fails the calls with its reason and leaves nothing for a reload', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const fetchFn = vi.fn(async () => json(403, { error: 'the page code was used already' }));
    const { written, storage } = recordingStorage();
    const history = { state: null, replaceState: vi.fn() } as unknown as History;
    const bridge = connectBridge({ hash: `#code=${CODE}`, pathname: '/', search: '' } as Location, history, storage, fetchFn);
    await expect(bridge.service!.GetAppVersion()).rejects.toThrow('the page code was used already');
    expect(fetchFn).toHaveBeenCalledTimes(1); // the call itself never went out
    expect(errors).toHaveBeenCalledTimes(1);
    errors.mockRestore();
    expect(written.size).toBe(0);
    expect(connectBridge({ hash: '', pathname: '/', search: '' } as Location, history, storage).service).toBeNull();
  });
});

describe('service calls', () => {
  const respond = (status: number, body: string) => vi.fn(async () => new Response(body, { status }));

  it('posts the arguments in order with the token and resolves with the result', async () => {
    const fetchFn = respond(200, '[{"id":"a"}]');
    const service = createService(TOKEN, fetchFn);
    await expect(service.SearchEntriesByDate('q', '2025-03-07', '')).resolves.toEqual([{ id: 'a' }]);
    const [url, init] = fetchFn.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/api/call/SearchEntriesByDate');
    expect(init.method).toBe('POST');
    expect((init.headers as Record<string, string>)[TOKEN_HEADER]).toBe(TOKEN);
    expect(JSON.parse(init.body as string)).toEqual(['q', '2025-03-07', '']);
  });

  it.each([
    [200, 'null', null],
    [200, '', null],
  ])('status %d body %o resolves %o', async (status, body, value) => {
    await expect(createService(TOKEN, respond(status, body)).DeleteEntry('a')).resolves.toBe(value);
  });

  it.each([
    [500, '{"error":"entryID is required"}', 'entryID is required'],
    [400, '{"error":"expected 2 arguments"}', 'expected 2 arguments'],
    [403, 'forbidden', 'request failed with status 403'],
  ])('status %d rejects with %o', async (status, body, message) => {
    await expect(createService(TOKEN, respond(status, body)).GetEntryContent('x')).rejects.toThrow(message);
  });
});

describe('calls another of their kind replaces', () => {
  it('name their kind in a header and can be dropped here; the arguments stay as they were', async () => {
    const fetchFn = vi.fn(async () => new Response('{"entries":[],"next":"","change":4}', { status: 200 }));
    const service = createService(TOKEN, fetchFn);
    const controller = new AbortController();
    await expect(
      service.GetClipsPage('q', '', 'code', false, 'newest', '', 60, new CallOptions({ supersede: 'p1:list', signal: controller.signal })),
    ).resolves.toEqual({ entries: [], next: '', change: 4 });
    const [url, init] = fetchFn.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/api/call/GetClipsPage');
    expect((init.headers as Record<string, string>)[SUPERSEDE_HEADER]).toBe('p1:list');
    expect(init.signal).toBe(controller.signal);
    expect(JSON.parse(init.body as string)).toEqual(['q', '', 'code', false, 'newest', '', 60]);
    // Without options a call is as it always was.
    await service.CountClips('q', '', 'code', false);
    const [, plain] = fetchFn.mock.calls[1] as unknown as [string, RequestInit];
    expect(Object.keys(plain.headers as Record<string, string>)).not.toContain(SUPERSEDE_HEADER);
  });

  it('end as superseded, not failed, when the program stopped them or the page dropped them', async () => {
    const service = createService(TOKEN, vi.fn(async () => new Response('{"error":"superseded by a newer call"}', { status: 409 })));
    const stopped = await service.CountClips('', '', '', false).catch((error: unknown) => error);
    expect(stopped).toBeInstanceOf(SupersededError);
    expect(isSuperseded(stopped)).toBe(true);
    expect(isSuperseded(new DOMException('The operation was aborted.', 'AbortError'))).toBe(true);
    expect(isSuperseded(new Error('database is locked'))).toBe(false);
  });
});

describe('event stream', () => {
  it('parses data lines, skips keep-alives and keeps an unfinished message', () => {
    const { events, rest } = parseEventChunk(
      ': keep-alive\n\ndata: {"name":"clipboard:refresh","payload":null}\n\r\ndata: {"name":"secretModeAvailable","payload":{"available":false}}\n\ndata: {"na',
    );
    expect(events).toEqual([
      { name: 'clipboard:refresh', payload: undefined },
      { name: 'secretModeAvailable', payload: { available: false } },
    ]);
    expect(rest).toBe('data: {"na');
  });

  afterEach(() => vi.useRealTimers());

  it('delivers events, reconnects after a drop and then runs the refresh handlers', async () => {
    vi.useFakeTimers();
    const encoder = new TextEncoder();
    const connections: ReadableStreamDefaultController<Uint8Array>[] = [];
    let refuse = false;
    const fetchFn = vi.fn(async () => {
      if (refuse) throw new TypeError('Failed to fetch');
      return new Response(new ReadableStream<Uint8Array>({ start: (c) => void connections.push(c) }), { status: 200 });
    });
    const runtime = createRuntime(TOKEN, { fetchFn });
    const refreshes = vi.fn();
    runtime.EventsOn('clipboard:refresh', refreshes);
    await vi.advanceTimersByTimeAsync(0);
    expect(connections).toHaveLength(1);

    connections[0].enqueue(encoder.encode('data: {"name":"clipboard:refresh"}\n\n'));
    await vi.advanceTimersByTimeAsync(0);
    expect(refreshes).toHaveBeenCalledTimes(1);

    // The program goes away: the stream ends and the first retry is refused.
    refuse = true;
    connections[0].close();
    await vi.advanceTimersByTimeAsync(500);
    expect(fetchFn).toHaveBeenCalledTimes(2);
    refuse = false;
    await vi.advanceTimersByTimeAsync(999);
    expect(connections).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(connections).toHaveLength(2);
    // Back: the list may have changed while the stream was away.
    expect(refreshes).toHaveBeenCalledTimes(2);
  });

  it('delivers what the page emits to its own subscribers', () => {
    const runtime = createRuntime(TOKEN, { fetchFn: vi.fn(() => new Promise<Response>(() => undefined)) });
    const opened = vi.fn();
    const off = runtime.EventsOn('open-manual', opened);
    runtime.EventsEmit('open-manual');
    off();
    runtime.EventsEmit('open-manual');
    expect(opened).toHaveBeenCalledTimes(1);
  });
});

describe('uploads of import files', () => {
  // The page turns away what the program would refuse, so a file is sent only when it fits.
  it.each([
    [TRANSFERS.maxUploadBytes, true],
    [TRANSFERS.maxUploadBytes + 1, false],
  ])('of %d bytes are sent: %s', async (size, sent) => {
    const fetchFn = vi.fn(async () => new Response('"/tmp/held"', { status: 200 }));
    const upload = createTransfers(TOKEN, fetchFn).upload({ size } as Blob);
    if (sent) await expect(upload).resolves.toBe('/tmp/held');
    else await expect(upload).rejects.toThrow(UPLOAD_TOO_LARGE);
    expect(fetchFn).toHaveBeenCalledTimes(sent ? 1 : 0);
  });
});
