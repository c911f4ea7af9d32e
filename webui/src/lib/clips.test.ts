import { describe, expect, it } from 'vitest';
import { displayTitle, keepForFilter, sortClips, toClipRecord } from './clips';
import type { ClipRecord, Entry } from './records';

const entry = (over: Partial<Entry>): Entry => ({
  id: 'id',
  content_preview: 'preview',
  type: 'text',
  title: '',
  created_at: '2025-03-07T14:05:09.1234567Z',
  is_pinned: false,
  usage_count: 0,
  last_used_at: '',
  ...over,
});

const clip = (id: string, over: Partial<ClipRecord> = {}): ClipRecord => ({
  id,
  type: 'text',
  originalType: 'text',
  title: '',
  prev: '',
  time: '2025-03-07T10:00:00Z',
  pinned: false,
  uses: 0,
  ...over,
});

describe('toClipRecord', () => {
  it.each([
    ['a secret returns to text', { type: 'secret' }, { type: 'secret', originalType: 'text' }],
    ['other types keep their own', { type: 'sql' }, { type: 'sql', originalType: 'sql' }],
    ['a missing usage count is 0', { usage_count: undefined }, { uses: 0 }],
    ['a null usage count is 0', { usage_count: null }, { uses: 0 }],
    ['fields are copied as received', { id: 'x1', title: 'T', content_preview: 'p', is_pinned: true, usage_count: 4 },
      { id: 'x1', title: 'T', prev: 'p', pinned: true, uses: 4, time: '2025-03-07T14:05:09.1234567Z' }],
  ])('%s', (_name, over, expected) => {
    expect(toClipRecord(entry(over))).toMatchObject(expected);
  });
});

describe('displayTitle', () => {
  it.each([
    [{ id: 'a1b2c3d4e5', title: '', type: 'image' }, 'Image-a1b2c3d4'],
    [{ id: 'a1b2c3d4e5', title: '', type: 'text' }, 'Clip-a1b2c3d4'],
    [{ id: 'a1b2c3d4e5', title: '', type: 'secret' }, 'Clip-a1b2c3d4'],
    [{ id: 'abc', title: '', type: 'code' }, 'Clip-abc'],
    [{ id: 'a1b2c3d4e5', title: 'Mine', type: 'image' }, 'Mine'],
  ])('%o is named %s', (c, expected) => {
    expect(displayTitle(c)).toBe(expected);
  });
});

describe('keepForFilter', () => {
  const list = [
    clip('t', { type: 'text' }),
    clip('s', { type: 'secret', originalType: 'text' }),
    clip('locked-code', { type: 'secret', originalType: 'code' }),
    clip('c', { type: 'code', originalType: 'code', pinned: true }),
  ];
  it.each([
    ['all', ['t', 's', 'locked-code', 'c']],
    ['pinned', ['c']],
    // "text" keeps only real text; a secret that was text is not text any more
    ['text', ['t']],
    // other filters also match what a secret was before it was locked in this page
    ['code', ['locked-code', 'c']],
    ['secret', ['s', 'locked-code']],
    ['json', []],
  ])('%s keeps %o', (filter, ids) => {
    expect(keepForFilter(list, filter).map((c) => c.id)).toEqual(ids);
  });
});

describe('sortClips', () => {
  const list = [
    clip('old', { time: '2025-03-07T08:00:00Z', uses: 5 }),
    clip('new', { time: '2025-03-07T09:00:00.5Z', uses: 1 }),
    clip('pin-old', { time: '2025-03-01T00:00:00Z', pinned: true, uses: 0 }),
    clip('newest', { time: '2025-03-07T09:00:00.500000001Z', uses: 3 }),
  ];
  it.each([
    // nine fraction digits: the extra nanosecond is below what the page compares, a tie
    ['newest', ['pin-old', 'new', 'newest', 'old']],
    ['mostUsed', ['pin-old', 'old', 'newest', 'new']],
    ['leastUsed', ['pin-old', 'new', 'newest', 'old']],
  ])('%s', (order, ids) => {
    expect(sortClips(list, order).map((c) => c.id)).toEqual(ids);
  });

  it('orders by time descending and keeps the service order on ties', () => {
    const same = [clip('a', { time: '2025-03-07T09:00:00Z' }), clip('b', { time: '2025-03-07T09:00:00Z' }), clip('c', { time: '2025-03-08T09:00:00+02:00' })];
    expect(sortClips(same, 'newest').map((c) => c.id)).toEqual(['c', 'a', 'b']);
  });

  it.each([
    [['bad', 'good'], ['bad', 'good']],
    [['good', 'bad'], ['good', 'bad']],
  ])('a time that does not parse compares equal: %o stays %o', (ids, expected) => {
    const byId = { bad: clip('bad', { time: 'yesterday-ish' }), good: clip('good', { time: '2025-03-07T09:00:00Z' }) };
    expect(sortClips(ids.map((id) => byId[id as 'bad' | 'good']), 'newest').map((c) => c.id)).toEqual(expected);
  });
});
