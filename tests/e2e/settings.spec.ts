// The Settings dialog against the real program: start at login switched on and off from the page,
// with the autostart file it writes, and a change made outside the program shown on reopening.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, openPage, screenshotPath, startProgram, type Program } from './fixtures';

let browser: Browser;
let program: Program;
let page: Page;

// The program was started with HOME under its own folder and no XDG_CONFIG_HOME of its own
// unless run.sh gives one: the autostart file is where the program's environment says.
const autostartFile = (): string => {
  const config = process.env.XDG_CONFIG_HOME ?? join(program.dataDir, '..', '..', 'home', '.config');
  return join(config, 'autostart', 'brindlemoor.desktop');
};
const openSettings = async () => {
  await page.getByRole('menuitem', { name: 'File', exact: true }).click();
  await page.getByRole('menuitem', { name: 'Settings…' }).click();
  return page.getByRole('dialog', { name: 'Settings' });
};

beforeAll(async () => {
  browser = await launchBrowser();
  program = await startProgram();
  page = (await openPage(browser, program)).page;
});

afterAll(async () => {
  await browser?.close();
  await program?.stop();
});

describe('the Settings dialog', () => {
  it('switches start at login on and off, as the system reads it back', async () => {
    const dialog = await openSettings();
    const box = dialog.getByLabel('Start Brindlemoor when I log in');
    await expect.poll(() => box.isEnabled()).toBe(true);
    expect(await box.isChecked()).toBe(false);

    await box.check();
    await expect.poll(() => existsSync(autostartFile())).toBe(true);
    expect(await box.isChecked()).toBe(true);
    expect(readFileSync(autostartFile(), 'utf8')).toMatch(/\nExec=\S*brindlemoor --hidden\n/);
    await page.screenshot({ path: screenshotPath('settings-dark') });

    await box.uncheck();
    await expect.poll(() => existsSync(autostartFile())).toBe(false);
    expect(await box.isChecked()).toBe(false);
    await dialog.getByRole('button', { name: 'Close', exact: true }).last().click();
  });

  it('shows a change made outside the program when it opens again', async () => {
    writeFileSync(autostartFile(), '[Desktop Entry]\nType=Application\nExec=brindlemoor --hidden\n');
    // A new window of the page, in the light theme this time.
    page = (await openPage(browser, program, { colorScheme: 'light' })).page;
    const dialog = await openSettings();
    const box = dialog.getByLabel('Start Brindlemoor when I log in');
    await expect.poll(() => box.isChecked()).toBe(true);
    await page.screenshot({ path: screenshotPath('settings-light') });
    await box.uncheck();
    await expect.poll(() => existsSync(autostartFile())).toBe(false);
  });
});
