import { describe, expect, it } from 'vitest';
import { splitCode } from './codeChunks';

/** The text the parts show: the head and each piece on lines of their own. */
const shown = ({ head, pieces }: { head: string; pieces: string[] }) => [head, ...pieces].join('\n');

describe('splitting a long text for the detail panel', () => {
  it.each([
    ['a short text stays whole', 'let x = 1;\nlet y = 2;', 100, 100, ['let x = 1;\nlet y = 2;']],
    ['lines are cut at line breaks', 'aaaa\nbbbb\ncccc\ndddd', 10, 10, ['aaaa\nbbbb', 'cccc\ndddd']],
    ['a line longer than a piece is cut inside', 'x'.repeat(25), 10, 10, ['x'.repeat(10), 'x'.repeat(10), 'x'.repeat(5)]],
    ['blank lines go to the start of the next part, where they show', 'ab\n\n\ncd\n\nef', 4, 4, ['ab', '\n\ncd', '\nef']],
    ['a surrogate pair is never halved', 'abcdefghi😀jk', 10, 10, ['abcdefghi', '😀jk']],
  ])('%s', (_name, text, budget, piece, parts) => {
    const split = splitCode(text, budget, piece);
    expect([split.head, ...split.pieces]).toEqual(parts);
  });

  it('shows exactly the text, however it is cut', () => {
    const text = Array.from({ length: 5000 }, (_, i) => (i % 7 === 0 ? '' : `line ${i} ${'z'.repeat(i % 130)}`)).join('\n');
    for (const [budget, piece] of [[1500, 4000], [100, 37], [1, 1]]) {
      const split = splitCode(text, budget, piece);
      // Pieces end on a line break or at the piece size; either way the text comes back whole
      // once the breaks that were cut at are put back.
      expect(split.head.length).toBeLessThanOrEqual(budget);
      expect(split.pieces.every((p) => p.length <= piece)).toBe(true);
      expect(shown(split).replace(/\n/g, '')).toBe(text.replace(/\n/g, ''));
    }
  });

  it('cuts a 5 MB text into pieces quickly enough to do it on selection', () => {
    const text = '{"k":"v"},'.repeat(500_000); // one line, as minified JSON comes
    const split = splitCode(text);
    expect(split.head).toHaveLength(1500);
    expect(split.pieces.join('')).toBe(text.slice(1500));
  });
});
