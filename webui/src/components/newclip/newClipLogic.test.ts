import { describe, expect, it } from 'vitest';
import { gutterWidth, insertNewline, insertTab, lineCount, NEW_CLIP_TYPES, validateNewClip } from './newClipLogic';

describe('new clip validation', () => {
  it.each([
    ['', 'Content is required.'],
    [' \n\t ', 'Content is required.'],
    [' x ', null],
  ])('content %j gives %j', (content, expected) => {
    expect(validateNewClip(content)).toBe(expected);
  });

  it('offers the eight hand-made types in order, never images', () => {
    expect(NEW_CLIP_TYPES.map((t) => t.value)).toEqual(['text', 'code', 'sql', 'json', 'url', 'cmd', 'mfa', 'secret']);
  });
});

describe('line-numbered editor', () => {
  it.each([
    ['', 1, 38],
    ['a\nb', 2, 38],
    [Array(120).fill('x').join('\n'), 120, 47],
    [Array(1000).fill('').join('\n'), 1000, 56],
  ])('text of %#: %i lines, gutter %i px', (text, lines, width) => {
    expect(lineCount(text)).toBe(lines);
    expect(gutterWidth(lines)).toBe(width);
  });

  it.each([
    ['    foo', 7, 7, '    foo\n    ', 12], // keeps the indent of the line
    ['\tfoo', 4, 4, '\tfoo\n\t', 6],
    ['a\n  b', 5, 5, 'a\n  b\n  ', 8], // indent of the caret's line, not the first
    ['  abc', 1, 1, ' \n   abc', 4], // the caret inside the indent still copies the whole indent
    ['  ab cd', 4, 5, '  ab\n  cd', 7], // the selection is replaced
  ])('Enter in %j at %i..%i', (value, start, end, expected, caret) => {
    expect(insertNewline(value, start, end)).toEqual({ value: expected, caret });
  });

  it('Tab replaces the selection with two spaces', () => {
    expect(insertTab('abcd', 1, 3)).toEqual({ value: 'a  d', caret: 3 });
  });
});
