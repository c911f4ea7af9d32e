// The seconds a one-time code has left, re-rendering its reader every second while the page is
// shown: the list row's countdown and the detail panel's ring both show it.
import { useSyncExternalStore } from 'react';
import { otpSecondsLeft } from './dates';
import { secondTicker } from './ticker';

export function useOtpSecondsLeft(time: string): number {
  const now = useSyncExternalStore(secondTicker.subscribe, secondTicker.now);
  return otpSecondsLeft(time, now);
}
