import { describe, expect, it } from 'vitest';
import { cutToBytes, fitEdit, isComposingKey, utf8Length } from './byteLimit';

describe('UTF-8 byte counts', () => {
  it.each([
    ['', 0],
    ['abc', 3],
    ['é', 2],
    ['日本', 6],
    ['😀', 4],
    ['🇯🇵', 8],
  ])('%o takes %d bytes', (text, bytes) => {
    expect(utf8Length(text)).toBe(bytes);
  });
});

describe('cutting to a byte limit', () => {
  it.each([
    ['a'.repeat(81), 80, 'a'.repeat(80)],
    ['あ'.repeat(27), 80, 'あ'.repeat(26)], // 81 bytes: the 27th character does not fit
    ['a' + 'あ'.repeat(27), 80, 'a' + 'あ'.repeat(26)], // 79 bytes: no room for a third of a character
    ['ab😀', 5, 'ab'],
    ['🇯🇵🇯🇵', 12, '🇯🇵'], // a flag is two code points and is never halved
    ['e\u0301e\u0301', 4, 'e\u0301'], // e and a combining accent stay together
    ['short', 80, 'short'],
  ])('%o to %d bytes', (text, max, expected) => {
    expect(cutToBytes(text, max)).toBe(expected);
  });
});

describe('fitting an edit', () => {
  const full = 'x'.repeat(78);
  it.each([
    // before, after, expected value, expected caret (-1: the edit fits and stays as typed)
    ['', 'a'.repeat(100), 'a'.repeat(80), 80],
    [full, full + 'yy', full + 'yy', -1],
    [full, full + 'あ', full, 78], // 81 bytes: the character is refused whole
    ['ab', 'a' + 'あ'.repeat(30) + 'b', 'a' + 'あ'.repeat(26) + 'b', 27], // pasted in the middle: the end stays, the caret after the paste
  ])('%#: %o becoming %o', (before, after, value, caret) => {
    const fitted = fitEdit(before, after, 80);
    expect(fitted.value).toBe(value);
    expect(utf8Length(fitted.value)).toBeLessThanOrEqual(80);
    if (caret >= 0) expect(fitted.caret).toBe(caret);
  });

  it('never leaves half of a surrogate pair', () => {
    const before = '😀'.repeat(20); // exactly 80 bytes
    const fitted = fitEdit(before, '😀'.repeat(21), 80);
    expect(fitted.value).toBe(before);
    expect(fitted.value).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])/);
  });
});

it.each([
  [{ isComposing: true, keyCode: 13 }, true],
  [{ isComposing: false, keyCode: 229 }, true],
  [{ isComposing: false, keyCode: 13 }, false],
  [{}, false],
])('%o ends a composition: %s', (event, expected) => {
  expect(isComposingKey(event)).toBe(expected);
});
