// Accessibility of the main views against the real program, in both themes: axe-core finds no
// serious or critical violation in the list with its detail panel, the menus, the dialogs and
// the new-clip form.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, openPage, startProgram, type Program } from './fixtures';
import { row, type Entry } from './helpers';

// Evaluated through the browser's debugging protocol: the page's own policy allows no script tag
// that it did not ship itself.
const AXE = readFileSync(join(__dirname, '../../webui/node_modules/axe-core/axe.min.js'), 'utf8');

let program: Program;
let browser: Browser;

interface Violation {
  id: string;
  impact: string | null;
  help: string;
  nodes: { target: string[]; any: { data: unknown }[] }[];
}

/** The serious and critical violations on the page as it is now, one line each. */
async function seriousViolations(page: Page): Promise<string[]> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(AXE);
  // Let the frame that follows the last change end first: a transition, however short, starts
  // from the old colour.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  const violations = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run(context: Document, options: object): Promise<{ violations: Violation[] }> } }).axe;
    return (await axe.run(document, { resultTypes: ['violations'] })).violations;
  });
  return violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => {
      const where = v.nodes.slice(0, 3).map((n) => `${n.target.join(' ')} ${JSON.stringify(n.any[0]?.data ?? '')}`);
      return `${v.impact} ${v.id}: ${v.help} (${where.join(', ')})`;
    });
}

beforeAll(async () => {
  program = await startProgram();
  browser = await launchBrowser();
  await program.call('CreateManualEntry', 'plain words to read', 'A note', 'text');
  await program.call('CreateManualEntry', 'SELECT id FROM users WHERE name = "x";', 'Users query', 'sql');
  await program.call('CreateManualEntry', 'hunter2', 'Password', 'secret');
  const pinned = await program.call<Entry>('CreateManualEntry', 'function f() { return 1; }', 'Pinned code', 'code');
  await program.call('SetPinned', pinned.id, true);
});

afterAll(async () => {
  await browser?.close();
  await program?.stop();
});

describe.each(['dark', 'light'] as const)('the %s theme', (colorScheme) => {
  let page: Page;
  beforeAll(async () => {
    ({ page } = await openPage(browser, program, { colorScheme }));
    // No fades or slides: a colour caught halfway through a transition is no colour of the palette.
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await row(page, 'A note').waitFor();
  });
  afterAll(() => page.context().close());

  it('the list with a clip open, searching, and with ticks', async () => {
    await row(page, 'Users query').click();
    await page.locator('.code-view').waitFor();
    expect(await seriousViolations(page)).toEqual([]);
    await page.getByRole('textbox', { name: 'Search clips' }).fill('user');
    await row(page, 'Users query').waitFor();
    expect(await seriousViolations(page)).toEqual([]);
    await page.getByRole('textbox', { name: 'Search clips' }).fill('');
    await row(page, 'A note').getByRole('button', { name: 'Select', includeHidden: true }).click({ force: true });
    expect(await seriousViolations(page)).toEqual([]);
    await page.keyboard.press('Escape');
  });

  it('an open menu, the user guide, the export, import and settings dialogs and the auto-clean popover', async () => {
    await page.getByRole('menuitem', { name: 'View' }).click();
    expect(await seriousViolations(page)).toEqual([]);
    await page.keyboard.press('Escape');
    for (const [menu, item, dialog] of [
      ['Help', 'User Manual', 'User Guide'],
      ['File', 'Export', 'Export Clips'],
      ['File', 'Import', 'Import Clips'],
      ['File', 'Settings…', 'Settings'],
    ]) {
      await page.getByRole('menuitem', { name: menu }).click();
      await page.getByRole('menuitem', { name: item }).click();
      await page.getByRole('dialog', { name: dialog }).waitFor();
      expect(await seriousViolations(page)).toEqual([]);
      await page.keyboard.press('Escape');
    }
    await page.getByRole('button', { name: /^Auto-clean/ }).click();
    expect(await seriousViolations(page)).toEqual([]);
    await page.keyboard.press('Escape');
  });

  it('the new-clip form', async () => {
    await page.getByRole('button', { name: 'New Clip' }).first().click();
    await page.getByRole('region', { name: 'New Clip' }).waitFor();
    expect(await seriousViolations(page)).toEqual([]);
    await page.keyboard.press('Escape');
  });
});
