// The one-time code's countdown: a ring whose arc is the share of the minute that is left.
import { useOtpSecondsLeft } from '../../lib/useOtpSecondsLeft';

const RING_RADIUS = 8;
const RING_LENGTH = 2 * Math.PI * RING_RADIUS;

export function MfaCountdown({ time }: { time: string }) {
  const seconds = useOtpSecondsLeft(time);
  const colour = seconds <= 10 ? 'var(--mfa)' : 'var(--brand)';
  return (
    <div className="mfa-countdown">
      <svg width="20" height="20" viewBox="0 0 20 20" aria-hidden="true">
        <circle cx="10" cy="10" r={RING_RADIUS} fill="none" stroke="var(--b1)" strokeWidth="2" />
        <circle
          cx="10"
          cy="10"
          r={RING_RADIUS}
          fill="none"
          stroke={colour}
          strokeWidth="2"
          strokeDasharray={`${(RING_LENGTH * seconds) / 60} ${RING_LENGTH}`}
          transform="rotate(-90 10 10)"
        />
      </svg>
      {seconds > 0 ? (
        <span>
          Auto-deletes in <b>{seconds}s</b> — copy before it expires.
        </span>
      ) : (
        <b>Expired — deleting...</b>
      )}
    </div>
  );
}
