// The seconds a one-time code has left, re-rendering its reader every second: the list row's
// countdown and the detail panel's ring both show it.
import { useEffect, useState } from 'react';
import { otpSecondsLeft } from './dates';

export function useOtpSecondsLeft(time: string): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  return otpSecondsLeft(time, now);
}
