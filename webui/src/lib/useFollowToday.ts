// The program runs for days with its window hidden, and the page with it. A view of today must
// move on to the new day at local midnight, or new copies are captured and never shown. The
// clock is looked at when midnight comes and whenever the window is shown again: timers of a
// hidden page may run late, and the machine may have slept through midnight. While the page is
// hidden no timer waits for midnight at all; being shown again looks at the clock first.
import { useEffect } from 'react';
import { appStore } from '../store';
import { msUntilNextLocalMidnight } from './dates';
import { onVisibilityChange, pageHidden } from './pageVisibility';

// Fire a little after midnight, so that a timer that runs a few milliseconds early still finds
// the new day.
const AFTER_MIDNIGHT_MS = 1000;

export function useFollowToday(): void {
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const look = (): void => {
      clearTimeout(timer);
      timer = undefined;
      if (pageHidden()) return;
      appStore.getState().followClock(new Date());
      timer = setTimeout(look, msUntilNextLocalMidnight(new Date()) + AFTER_MIDNIGHT_MS);
    };
    look();
    const stopWatching = onVisibilityChange(look);
    window.addEventListener('focus', look);
    return () => {
      clearTimeout(timer);
      stopWatching();
      window.removeEventListener('focus', look);
    };
  }, []);
}
