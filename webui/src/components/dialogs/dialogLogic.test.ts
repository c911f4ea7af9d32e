import { describe, expect, it } from 'vitest';
import { chosenTypeList, exportToast, isCancelledExport, validateExport } from './exportLogic';
import { entriesFound, fileNameOf, importToast, typeCounts } from './importLogic';
import { parseStepperInput, stepDown, stepUp } from './retentionLogic';

describe('export dialog', () => {
  it('asks for a type only when secrets are off too', () => {
    expect(validateExport(new Set(), false)).toBe('Select at least one type to export.');
    expect(validateExport(new Set(), true)).toBeNull();
    expect(validateExport(new Set(['sql']), false)).toBeNull();
  });

  it.each([
    [null, true],
    [{ exported: 0, secrets_count: 0, bundle_path: '', secrets_path: '' }, true],
    [{ exported: 0, secrets_count: 0, bundle_path: '/tmp/x.clipbundle' }, false], // an empty bundle was written
    [{ exported: 3, secrets_count: 0, bundle_path: '/tmp/x.clipbundle' }, false],
  ])('result %j counts as cancelled: %s', (result, expected) => {
    expect(isCancelledExport(result)).toBe(expected);
  });

  it.each([
    [{ exported: 1, secrets_count: 2 }, 'Exported 1 clip + 2 secrets'],
    [{ exported: 4, secrets_count: 1 }, 'Exported 4 clips + 1 secret'],
    [{ exported: 0, secrets_count: 0 }, 'Exported 0 clips'],
  ])('toast for %j', (result, text) => {
    expect(exportToast(result)).toBe(text);
  });

  it('lists the chosen types in grid order', () => {
    expect(chosenTypeList(new Set(['cmd', 'text', 'json']))).toEqual(['text', 'json', 'cmd']);
  });
});

describe('import dialog', () => {
  it.each([
    ['/home/u/backup.clipbundle', 'backup.clipbundle'],
    ['C:\\Users\\u\\b.clipbundle', 'b.clipbundle'],
    ['plain', 'plain'],
  ])('file name of %s', (path, name) => {
    expect(fileNameOf(path)).toBe(name);
  });

  it('summarises a preview by type in order of first occurrence', () => {
    const entries = [{ type: 'text' }, { type: 'url' }, { type: 'text' }, { type: 'text' }];
    expect(entriesFound(4)).toBe('4 entries found');
    expect(entriesFound(1)).toBe('1 entry found');
    expect(typeCounts(entries)).toBe('text: 3, url: 1');
    expect(typeCounts(null)).toBe('');
  });

  it.each([
    [{ imported: 5, skipped: 2, failed: 0 }, 'Imported 5 clips, 2 already existed'],
    [{ imported: 1, skipped: 0, failed: 3 }, 'Imported 1 clip, 3 failed'],
    [{ imported: 0, skipped: 1, failed: 1 }, 'Imported 0 clips, 1 already existed, 1 failed'],
  ])('toast for %j', (result, text) => {
    expect(importToast(result)).toBe(text);
  });
});

describe('auto-clean steppers', () => {
  it.each([
    ['500', 500], // above the bound is kept when typed
    ['abc', 0],
    ['-4', 0],
    ['', 0],
    ['12', 12],
  ])('typed %j reads as %i', (text, value) => {
    expect(parseStepperInput(text)).toBe(value);
  });

  it('steps stay within 0 and the bound', () => {
    expect([stepDown(0), stepDown(5), stepUp(365, 365), stepUp(500, 365), stepUp(3, 365)]).toEqual([0, 4, 365, 365, 4]);
  });
});
