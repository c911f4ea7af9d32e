import { describe, expect, it } from 'vitest';
import type { ClipRecord } from '../../lib/records';
import { otpDeadlines, otpExpiredToast } from './useOtpExpiry';

const NOW = Date.UTC(2025, 2, 7, 12, 0, 0);
const clip = (id: string, over: Partial<ClipRecord>): ClipRecord => ({
  id, type: 'mfa', originalType: 'mfa', title: '', prev: '123456', time: new Date(NOW).toISOString(), pinned: false, uses: 0, ...over,
});

describe('one-time code expiry', () => {
  it('plans a removal for every unpinned code only, at a minute after its capture', () => {
    const deadlines = otpDeadlines(
      [
        clip('old', { time: new Date(NOW - 70_000).toISOString() }),
        clip('fresh', { time: new Date(NOW - 15_000).toISOString() }),
        clip('exact', { time: new Date(NOW - 60_000).toISOString() }),
        clip('pinned', { time: new Date(NOW - 70_000).toISOString(), pinned: true }),
        clip('text', { type: 'text', time: new Date(NOW - 70_000).toISOString() }),
        clip('untimed', { time: '' }),
      ],
      NOW,
    );
    expect(deadlines.map(({ clip: c, inMs }) => [c.id, inMs])).toEqual([
      ['old', -10_000],
      ['fresh', 45_000],
      ['exact', 0],
      ['untimed', 60_000],
    ]);
  });

  it.each([
    ['', 'OTP expired: MFA code'],
    ['Bank code', 'OTP expired: Bank code'],
  ])('a code titled %o is announced as %o', (title, toast) => {
    expect(otpExpiredToast(clip('x', { title }))).toBe(toast);
  });
});
