// The toast: a message at the bottom left, shown while the store holds one. An error carries an
// alert glyph, not the check mark of a success.
import { AlertCircle, Check } from 'lucide-react';
import { isErrorToast } from '../../store/appStore';
import { useStore } from '../../store';

export function Toast() {
  const message = useStore((s) => s.toastMessage);
  const error = isErrorToast(message);
  return (
    <div className={`toast${message ? ' visible' : ''}${error ? ' error' : ''}`} role="status" aria-live="polite" aria-hidden={!message}>
      <span className="toast-badge">{error ? <AlertCircle size={14} /> : <Check size={14} />}</span>
      <span className="toast-text">{message}</span>
    </div>
  );
}
