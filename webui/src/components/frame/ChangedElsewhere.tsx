// The note beside an open editor whose clip was changed or deleted elsewhere; what was typed
// stays in the editor.
import { AlertTriangle } from 'lucide-react';
import { CHANGED_ELSEWHERE } from '../../lib/useEditingClip';

export function ChangedElsewhere({ className }: { className?: string }) {
  return (
    <span className={`changed-elsewhere ${className ?? ''}`} aria-live="polite">
      <AlertTriangle size={11} aria-hidden="true" /> {CHANGED_ELSEWHERE}
    </span>
  );
}
