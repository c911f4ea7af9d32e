import { describe, expect, it } from 'vitest';
import { splitMatches } from './marks';

describe('splitMatches', () => {
  const marked = (text: string, query: string): string =>
    splitMatches(text, query)
      .map((p) => (p.match ? `[${p.text}]` : p.text))
      .join('');

  it.each([
    ['SELECT * FROM t', 'sel', '[SEL]ECT * FROM t'],
    ['x a+b y aab', 'a+b', 'x [a+b] y aab'],
    ['(a)(A)', '(a)', '[(a)][(A)]'],
    ['no match', 'zzz', 'no match'],
    ['anything', '', 'anything'],
    ['two  spaces', ' ', 'two[ ][ ]spaces'],
    ['Ünïcödé ünï', 'ÜNÏ', '[Ünï]cödé [ünï]'],
  ])('%s / %s -> %s', (text, query, expected) => {
    expect(marked(text, query)).toBe(expected);
  });
});
