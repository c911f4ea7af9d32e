// The auto-clean popover against the real program: pending values, the steppers, and the
// retention policy written to settings.json.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, openPage, screenshotPath, startProgram, type Program } from './fixtures';
import { row } from './helpers';

let browser: Browser;
let program: Program;
let page: Page;

beforeAll(async () => {
  browser = await launchBrowser();
  program = await startProgram();
  await program.call('CreateManualEntry', 'something', 'Something', 'text');
  page = (await openPage(browser, program, { colorScheme: 'light' })).page;
  await row(page, 'Something').waitFor();
});

afterAll(async () => {
  await browser?.close();
  await program?.stop();
});

describe('the auto-clean popover', () => {
  const popover = () => page.getByRole('dialog', { name: 'Retention Policy' });
  const entry = () => page.getByRole('button', { name: /^Auto-clean/ });

  it('discards pending values when closed by its cross', async () => {
    await entry().click();
    await popover().getByRole('switch').click();
    await popover().getByRole('textbox', { name: 'Max age (days)' }).fill('abc');
    expect(await popover().getByRole('textbox', { name: 'Max age (days)' }).inputValue()).toBe('0');
    await popover().getByText('0 days means clips are deleted immediately on the next background cycle!').waitFor();
    await popover().getByRole('button', { name: 'Close' }).click();
    await entry().click();
    expect(await popover().getByRole('switch').getAttribute('aria-checked')).toBe('false');
    expect(await popover().getByRole('textbox', { name: 'Max age (days)' }).inputValue()).toBe('7');
    expect(await popover().getByRole('textbox', { name: 'Max age (days)' }).isDisabled()).toBe(true);
  });

  it('applies the policy and writes it to settings.json', async () => {
    await popover().getByRole('switch').click();
    await popover().getByRole('textbox', { name: 'Max age (days)' }).fill('500');
    expect(await popover().getByRole('button', { name: 'Increase Max age (days)' }).isDisabled()).toBe(true);
    await popover().getByRole('textbox', { name: 'Max age (days)' }).fill('30');
    await popover().getByRole('button', { name: 'Increase Min usage count' }).click();
    await popover().getByRole('button', { name: 'Increase Min usage count' }).click();
    await page.screenshot({ path: screenshotPath('autoclean-light') });
    await popover().getByRole('button', { name: 'Apply Policy' }).click();
    await popover().waitFor({ state: 'detached' });
    await expect.poll(() => entry().textContent()).toContain('ON 30d');
    const settingsFile = join(program.dataDir, 'settings.json');
    await expect
      .poll(() => (existsSync(settingsFile) ? JSON.parse(readFileSync(settingsFile, 'utf8')) : null))
      .toEqual({ autoCleanEnabled: true, autoCleanDays: 30, autoCleanUsage: 2 });
  });
});
