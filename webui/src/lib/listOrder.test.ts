import { describe, expect, it } from 'vitest';
import { comesAfter } from './listOrder';

const at = (time: string, over: { pinned?: boolean; uses?: number } = {}) => ({ time, pinned: false, uses: 0, ...over });
const EARLY = '2025-03-07T08:00:00.1234567Z';
const LATE = '2025-03-07T09:00:00Z';

describe('a row certainly after a clip in the list order', () => {
  it.each([
    // row, clip, sort order, after
    [at(EARLY), at(LATE), 'newest', true],
    [at(LATE), at(EARLY), 'newest', false],
    [at(LATE), at(LATE), 'newest', false], // ties are ordered by what the page cannot see
    [at('2025-03-07T08:00:00.1239Z'), at(EARLY), 'newest', false], // equal to the millisecond
    [at('yesterday'), at(LATE), 'newest', false],
    [at(LATE), at(EARLY, { pinned: true }), 'newest', true], // every unpinned row follows the pinned ones
    [at(EARLY, { pinned: true }), at(LATE), 'newest', false],
    [at(LATE, { uses: 1 }), at(EARLY, { uses: 5 }), 'mostUsed', true],
    [at(EARLY, { uses: 5 }), at(LATE, { uses: 1 }), 'mostUsed', false],
    [at(EARLY, { uses: 5 }), at(LATE, { uses: 5 }), 'mostUsed', true], // same uses: newest first
    [at(EARLY, { uses: 5 }), at(LATE, { uses: 1 }), 'leastUsed', true],
    [at(LATE, { uses: 1 }), at(EARLY, { uses: 5 }), 'leastUsed', false],
  ])('%j after %j by %s: %s', (row, clip, order, after) => {
    expect(comesAfter(row, clip, order)).toBe(after);
  });
});
