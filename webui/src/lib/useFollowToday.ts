// The program runs for days with its window hidden, and the page with it. A view of today must
// move on to the new day at local midnight, or new copies are captured and never shown. The
// clock is looked at when midnight comes and whenever the window is shown again: timers of a
// hidden page may run late, and the machine may have slept through midnight.
import { useEffect } from 'react';
import { appStore } from '../store';
import { msUntilNextLocalMidnight } from './dates';

// Fire a little after midnight, so that a timer that runs a few milliseconds early still finds
// the new day.
const AFTER_MIDNIGHT_MS = 1000;

export function useFollowToday(): void {
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const look = (): void => {
      appStore.getState().followClock(new Date());
      clearTimeout(timer);
      timer = setTimeout(look, msUntilNextLocalMidnight(new Date()) + AFTER_MIDNIGHT_MS);
    };
    const lookWhenShown = (): void => {
      if (document.visibilityState === 'visible') look();
    };
    look();
    document.addEventListener('visibilitychange', lookWhenShown);
    window.addEventListener('focus', look);
    return () => {
      clearTimeout(timer);
      document.removeEventListener('visibilitychange', lookWhenShown);
      window.removeEventListener('focus', look);
    };
  }, []);
}
