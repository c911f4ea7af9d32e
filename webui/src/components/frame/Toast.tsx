// The toast: one line at the bottom left, shown while the store holds a message.
import { Check } from 'lucide-react';
import { useStore } from '../../store';

export function Toast() {
  const message = useStore((s) => s.toastMessage);
  return (
    <div className={`toast${message ? ' visible' : ''}`} role="status" aria-live="polite" aria-hidden={!message}>
      <span className="toast-badge">
        <Check size={14} />
      </span>
      <span className="toast-text">{message}</span>
    </div>
  );
}
