import { describe, expect, it } from 'vitest';
import { bodyKind, canEditContent, loadsText, pngFileName, saveContent, type ContentSaver } from './detailLogic';

describe('detail body', () => {
  it.each([
    ['text', false, 'text'],
    ['cmd', false, 'text'],
    ['code', true, 'editor'],
    ['mfa', true, 'editor'],
    ['secret', true, 'secret'], // the editor never opens over a secret or an image
    ['image', true, 'image'],
    ['mfa', false, 'mfa'],
    ['unknown', false, 'none'],
  ])('%s with the editor open=%s shows %s', (type, open, expected) => {
    expect(bodyKind(type, open)).toBe(expected);
  });

  it.each([
    ['text', true],
    ['secret', true],
    ['mfa', false],
    ['image', false],
  ])('loads the full text of %s: %s', (type, expected) => {
    expect(loadsText(type)).toBe(expected);
  });

  it.each([
    ['text', false, 'x', true],
    ['text', false, '', true], // an empty text counts as loaded
    ['text', false, null, false],
    ['text', true, 'x', false],
    ['secret', false, 'x', false],
    ['image', false, 'x', false],
  ])('offers Edit Content for %s (editor open %s, text %j): %s', (type, open, text, expected) => {
    expect(canEditContent(type, open, text)).toBe(expected);
  });
});

describe('detail texts', () => {
  it.each([
    [{ id: '1a2b3c4d5e6f', title: 'Image-1a2b3c4d' }, 'Image-1a2b3c4d.png'],
    [{ id: '1a2b3c4d5e6f', title: '' }, 'Image-1a2b3c4d.png'],
    [{ id: '1a2b3c4d5e6f', title: 'Screenshot' }, 'Screenshot.png'],
  ])('saves %j as %s', (clip, name) => {
    expect(pngFileName(clip)).toBe(name);
  });
});

describe('content editor save', () => {
  function recorder(fail: Partial<Record<keyof ContentSaver, string>> = {}) {
    const calls: string[] = [];
    const saver: ContentSaver = {
      async UpdateEntryContent(id, content) {
        calls.push(`content ${id} ${JSON.stringify(content)}`);
        if (fail.UpdateEntryContent) throw new Error(fail.UpdateEntryContent);
      },
      async UpdateEntryType(id, type) {
        calls.push(`type ${id} ${type}`);
        if (fail.UpdateEntryType) throw new Error(fail.UpdateEntryType);
      },
    };
    return { calls, saver };
  }
  const clip = { id: 'c1', type: 'text' };

  it('refuses a blank text without calling anything', async () => {
    const { calls, saver } = recorder();
    expect(await saveContent(saver, clip, ' \n ', 'code')).toEqual({ saved: false, error: 'Content cannot be empty.' });
    expect(calls).toEqual([]);
  });

  it('saves the trimmed text, and the type only when it changed', async () => {
    const same = recorder();
    expect(await saveContent(same.saver, clip, '  a b  ', 'text')).toEqual({ saved: true, text: 'a b' });
    expect(same.calls).toEqual(['content c1 "a b"']);
    const changed = recorder();
    await saveContent(changed.saver, clip, 'x', 'sql');
    expect(changed.calls).toEqual(['content c1 "x"', 'type c1 sql']);
  });

  it.each([
    [{ UpdateEntryContent: 'content cannot be empty' }, 'content cannot be empty', 1],
    [{ UpdateEntryType: 'secret session is locked' }, 'secret session is locked', 2],
  ])('reports the failing call %j', async (fail, error, callCount) => {
    const { calls, saver } = recorder(fail);
    expect(await saveContent(saver, clip, 'x', 'json')).toEqual({ saved: false, error });
    expect(calls).toHaveLength(callCount);
  });
});
