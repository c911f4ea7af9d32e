// Helpers shared by the detail, dialog and keyboard specs: locating the panel, rows and toast,
// reading the X clipboard, making a PNG to copy, and answering the program's native file dialogs.
import { execFile, execFileSync, spawn } from 'node:child_process';
import { deflateSync, crc32 } from 'node:zlib';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';

/** The fields of a listed entry that the specs look at. */
export interface Entry {
  id: string;
  title: string;
  type: string;
}

export const detailPanel = (page: Page): Locator => page.getByRole('complementary', { name: 'Clip details' });
export const row = (page: Page, name: string | RegExp): Locator => page.getByRole('option', { name, exact: typeof name === 'string' });
export const allRows = (page: Page): Locator => page.getByRole('option');
/** The toast box; hidden from assistive technology while it is empty, so found by its role attribute. */
export const toast = (page: Page): Locator => page.locator('[role="status"]');
export const rowNames = (page: Page): Promise<string[]> =>
  allRows(page).evaluateAll((els) => els.map((el) => (el as HTMLElement).dataset.name ?? ''));

/**
 * Waits until the toast has shown exactly this text (however briefly), and forgets the toasts
 * up to it, so the next call waits for a toast shown after this one.
 */
export async function expectToast(page: Page, text: string): Promise<void> {
  const consume = (wanted: string): string[] => {
    const shown = (window as unknown as { shownToasts: string[] }).shownToasts;
    const at = shown.indexOf(wanted);
    return at < 0 ? [...shown] : shown.splice(0, at + 1);
  };
  await expect
    .poll(async () => (await page.evaluate(consume, text)).at(-1), { timeout: 10_000, message: `the toast "${text}"` })
    .toBe(text);
}

/**
 * Waits until the toast box is empty. A toast that repeats the text on show changes nothing on
 * the page, so a test waits for this before an action whose toast may repeat the last one.
 */
export async function expectNoToast(page: Page): Promise<void> {
  await expect.poll(() => toast(page).textContent(), { timeout: 10_000 }).toBe('');
}

/** The text now on the X clipboard. */
export function clipboardText(): string {
  return execFileSync('xclip', ['-selection', 'clipboard', '-o'], { encoding: 'utf8', timeout: 5000 });
}

/** A PNG of a solid colour, encoded here so the test needs no image file of its own. */
export function solidPng(width: number, height: number, rgb: [number, number, number]): Buffer {
  const chunk = (type: string, data: Buffer): Buffer => {
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB
  const line = Buffer.from([0, ...Array.from({ length: width }, () => rgb).flat()]);
  const pixels = Buffer.concat(Array.from({ length: height }, () => line));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(pixels)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** Puts a PNG on the X clipboard, as an image editor would. xclip keeps serving it in the background. */
export function copyPng(file: string): void {
  // Detached and without pipes: xclip stays behind as the clipboard's owner, and waiting on its
  // output would wait for as long as it serves.
  spawn('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-i', file], { detached: true, stdio: 'ignore' }).unref();
}

const helper = join(__dirname, 'support', 'answer-dialog.sh');

/** Whether the shell's helper for answering native dialogs is in the tree; the specs that go
 * through the program's save and open dialogs need it and are skipped, named, without it. */
// The native-dialog specs answer GTK's dialogs by keyboard from outside the program; back to
// back on a loaded machine that driver can still pick a dialog that is on its way out, so they
// run only when asked for (E2E_NATIVE_DIALOGS=1). tests/integration/shell.sh drives the same
// dialogs on every run.
export const nativeDialogsAvailable = existsSync(helper) && process.env.E2E_NATIVE_DIALOGS === '1';

function visibleWindows(title: string): string[] {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8', timeout: 5000 })
      .split('\n')
      .filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

/** Waits until a window with this title has stayed the same for a second: GTK may replace the
 * first window of a dialog while it sets it up, and keys sent to the old one are lost. */
async function settledWindow(title: string, timeoutMs: number): Promise<void> {
  let last = '';
  let since = Date.now();
  for (const end = Date.now() + timeoutMs; Date.now() < end; ) {
    const now = visibleWindows(title).join(' ');
    if (now !== last) {
      last = now;
      since = Date.now();
    } else if (now && Date.now() - since >= 1000) {
      return;
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`no settled dialog titled "${title}" within ${timeoutMs / 1000}s`);
}

function runHelper(title: string, answer: string): Promise<void> {
  return new Promise((resolve, reject) => {
    execFile(helper, [title, answer, '30'], { timeout: 90_000 }, (error, _stdout, stderr) =>
      error ? reject(new Error(`answering "${title}" failed: ${stderr || error.message}`)) : resolve(),
    );
  });
}

/**
 * Answers the next native file dialog titled `title` with a path, or "cancel", the way a user
 * does (through the shell's helper driving the real GTK dialog on the test display).
 */
export async function answerDialog(title: string, answer: string): Promise<void> {
  await settledWindow(title, 30_000);
  await runHelper(title, answer);
}
