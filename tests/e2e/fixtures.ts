// What every end-to-end spec needs: the real program on a fresh data folder, a headless
// Chromium page on it, the bridge for setting up data, and the X clipboard.
import { spawn, spawnSync, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';

const PAGE_LINE = /Brindlemoor page: (http:\/\/127\.0\.0\.1:(\d+)\/)#token=([0-9a-f]{64})/;

export interface Program {
  /** The address the program printed, token included. */
  url: string;
  origin: string;
  token: string;
  dataDir: string;
  /** The program's temporary folder (its TMPDIR), where it keeps a browser's downloads and uploads. */
  tmpDir: string;
  /** Calls an operation through the bridge, as the page does. */
  call<T = unknown>(operation: string, ...args: unknown[]): Promise<T>;
  stop(): Promise<void>;
}

export async function startProgram(): Promise<Program> {
  const bin = process.env.BRINDLEMOOR_BIN ?? join(__dirname, '../../build/brindlemoor');
  const root = mkdtempSync(join(process.env.E2E_WORK ?? tmpdir(), 'program-'));
  mkdirSync(join(root, 'home'));
  mkdirSync(join(root, 'tmp'));
  const child: ChildProcessWithoutNullStreams = spawn(bin, ['--serve'], {
    env: { ...process.env, LOCALAPPDATA: join(root, 'local'), HOME: join(root, 'home'), TMPDIR: join(root, 'tmp') },
  });
  let output = '';
  let errors = '';
  child.stderr.on('data', (chunk: Buffer) => (errors += chunk.toString()));
  const address = await new Promise<RegExpExecArray>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no page line within 20 s; output:\n${output}\n${errors}`)), 20_000);
    child.stdout.on('data', (chunk: Buffer) => {
      output += chunk.toString();
      const match = PAGE_LINE.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve(match);
      }
    });
    child.on('exit', (code) => reject(new Error(`program exited with ${code}; output:\n${output}\n${errors}`)));
  });
  const origin = address[1].replace(/\/$/, '');
  const token = address[3];
  return {
    url: address[0].slice('Brindlemoor page: '.length),
    origin,
    token,
    dataDir: join(root, 'local', 'Brindlemoor'),
    tmpDir: join(root, 'tmp'),
    async call<T>(operation: string, ...args: unknown[]): Promise<T> {
      const response = await fetch(`${origin}/api/call/${operation}`, {
        method: 'POST',
        headers: { 'X-Brindlemoor-Token': token, 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
      });
      const body = (await response.json()) as T & { error?: string };
      if (!response.ok) throw new Error(body.error ?? `${operation} failed with ${response.status}`);
      return body;
    },
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        await exited;
      }
      rmSync(root, { recursive: true, force: true });
    },
  };
}

export function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
}

export interface OpenedPage {
  page: Page;
  context: BrowserContext;
  /** Every request the page made to anywhere but the program's own address. */
  foreignRequests: string[];
  /** Uncaught script errors of the page. */
  pageErrors: string[];
}

/**
 * A page on the program, in a fresh browser context. `pageHost: 'window'` makes the page act as
 * in the program's own window (the program, served for a browser, tells it otherwise), so that
 * its export and import go through the program's native dialogs.
 */
export async function openPage(
  browser: Browser,
  program: Program,
  options: { colorScheme?: 'dark' | 'light'; width?: number; height?: number; pageHost?: 'window' } = {},
): Promise<OpenedPage> {
  const context = await browser.newContext({
    viewport: { width: options.width ?? 1200, height: options.height ?? 760 },
    colorScheme: options.colorScheme ?? 'dark',
    timezoneId: process.env.TZ,
  });
  await context.addInitScript(recordToasts);
  if (options.pageHost) {
    const host = JSON.stringify(options.pageHost);
    await context.route(`${program.origin}/api/call/GetPageHost`, (route) => route.fulfill({ contentType: 'application/json', body: host }));
  }
  const page = await context.newPage();
  const foreignRequests: string[] = [];
  const pageErrors: string[] = [];
  page.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith(`${program.origin}/`) && !url.startsWith('data:') && !url.startsWith('blob:')) foreignRequests.push(url);
  });
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  await page.goto(program.url);
  return { page, context, foreignRequests, pageErrors };
}

/**
 * Keeps every text the toast shows in `window.shownToasts`, in order. A toast lasts 2.5 s and an
 * earlier toast's timer may empty a later one sooner, so a test that reads the toast box only
 * when it gets to it can miss a toast that was shown; the record cannot.
 */
function recordToasts(): void {
  const shown: string[] = [];
  (window as unknown as { shownToasts: string[] }).shownToasts = shown;
  let last = '';
  new MutationObserver(() => {
    const text = document.querySelector('[role="status"]')?.textContent ?? '';
    if (text !== last && text !== '') shown.push(text);
    last = text;
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

/**
 * Loads the page afresh, as when the program opens it again. (The page drops its token from the
 * address, and going to the address with the token from the same page is only a jump within it.)
 */
export async function reopen(page: Page, program: Program): Promise<void> {
  await page.goto('about:blank');
  await page.goto(program.url);
}

/** Puts a text on the X clipboard, as another application would. */
export function copyText(text: string): void {
  // xclip stays behind to serve the selection; its output is not waited for.
  const result = spawnSync('xclip', ['-selection', 'clipboard', '-i'], { input: text, stdio: ['pipe', 'ignore', 'ignore'], timeout: 5000 });
  if (result.status !== 0) throw new Error(`xclip failed: ${result.error ?? result.status}`);
}

export function screenshotPath(name: string): string {
  const dir = process.env.E2E_SCREENSHOTS ?? join(__dirname, '../../build/e2e-screenshots');
  mkdirSync(dir, { recursive: true });
  return join(dir, `${name}.png`);
}

/** The calendar date of a moment in the test's zone, YYYY-MM-DD. */
export function localDate(at: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
}
