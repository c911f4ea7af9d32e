// The shared dialog frame: a dimmed, blurred backdrop and a box with a header (title and close
// button) over a scrolling body. A click on the backdrop, the close button or Escape closes it.
import type { ReactNode } from 'react';
import { X } from 'lucide-react';
import { useEscapeToClose } from '../../keyboard/escapeLayers';

export function Modal(props: { title: string; maxWidth: number; onClose: () => void; children: ReactNode }) {
  const { title, maxWidth, onClose, children } = props;
  useEscapeToClose(onClose);
  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="modal" role="dialog" aria-modal="true" aria-label={title} style={{ maxWidth }}>
        <div className="modal-header">
          <h2 className="modal-title">{title}</h2>
          <button type="button" className="icon-button" aria-label="Close" title="Close" onClick={onClose}>
            <X size={16} />
          </button>
        </div>
        <div className="modal-body">{children}</div>
      </div>
    </div>
  );
}
