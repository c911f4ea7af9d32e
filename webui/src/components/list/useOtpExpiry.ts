// One-time codes leave the list a minute after their capture, while the page is open and the
// code is in the current list. A new list replaces every timer.
import { useEffect, useRef } from 'react';
import { otpRemainingMs } from '../../lib/dates';
import type { ClipRecord } from '../../lib/records';
import { appStore } from '../../store';

/** When each unpinned one-time code of the list runs out: ms from now, 0 or less for already. */
export function otpDeadlines(clips: ClipRecord[], nowMs: number): { clip: ClipRecord; inMs: number }[] {
  return clips.filter((c) => c.type === 'mfa' && !c.pinned).map((clip) => ({ clip, inMs: otpRemainingMs(clip.time, nowMs) }));
}

/** The toast that announces an expired code. */
export function otpExpiredToast(clip: ClipRecord): string {
  return `OTP expired: ${clip.title || 'MFA code'}`;
}

export function useOtpExpiry(clips: ClipRecord[]): void {
  // Codes whose removal has started: a list change while the delete is under way must not
  // delete (and announce) them a second time.
  const expiring = useRef(new Set<string>());

  useEffect(() => {
    const timers: ReturnType<typeof setTimeout>[] = [];
    const expire = (clip: ClipRecord): void => {
      if (expiring.current.has(clip.id)) return;
      expiring.current.add(clip.id);
      const { removeClip, showToast } = appStore.getState();
      void removeClip(clip.id).then((error) => {
        expiring.current.delete(clip.id);
        if (error === null) showToast(otpExpiredToast(clip));
      });
    };
    for (const { clip, inMs } of otpDeadlines(clips, Date.now())) {
      if (inMs <= 0) expire(clip);
      else timers.push(setTimeout(() => expire(clip), inMs));
    }
    return () => timers.forEach(clearTimeout);
  }, [clips]);
}
