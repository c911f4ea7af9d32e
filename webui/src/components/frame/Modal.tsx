// The shared dialog frame: a dimmed, blurred backdrop and a box with a header (title and close
// button) over a scrolling body. A click on the backdrop, the close button or Escape closes it.
// While open it holds the keyboard: it takes the focus, Tab cycles within it, and on closing
// the focus goes back to where it was.
import { useRef, type KeyboardEvent, type ReactNode } from 'react';
import { X } from 'lucide-react';
import { useEscapeToClose } from '../../keyboard/escapeLayers';
import { useFocusWithin } from '../../keyboard/useFocusWithin';

const FOCUSABLE = 'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export function Modal(props: { title: string; maxWidth: number; onClose: () => void; children: ReactNode }) {
  const { title, maxWidth, onClose, children } = props;
  const box = useRef<HTMLDivElement>(null);
  useEscapeToClose(onClose);

  useFocusWithin(box);

  const trapTab = (event: KeyboardEvent<HTMLDivElement>): void => {
    if (event.key !== 'Tab' || !box.current) return;
    const focusable = [...box.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
    if (focusable.length === 0) {
      event.preventDefault();
      return;
    }
    const first = focusable[0];
    const last = focusable[focusable.length - 1];
    const active = document.activeElement;
    if (event.shiftKey && (active === first || active === box.current)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && active === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        className="modal"
        role="dialog"
        aria-modal="true"
        aria-label={title}
        style={{ maxWidth }}
        ref={box}
        tabIndex={-1}
        onKeyDown={trapTab}
      >
        <div className="modal-header">
          <h2 className="modal-title">{title}</h2>
          <button type="button" className="icon-button" aria-label="Close" title="Close" onClick={onClose}>
            <X size={16} />
          </button>
        </div>
        {/* Focusable so that a long body (the user guide) scrolls from the keyboard too. */}
        <div className="modal-body" tabIndex={0}>
          {children}
        </div>
      </div>
    </div>
  );
}
