// A strip between two columns that sets a column's width while dragged. The width follows the
// pointer's total travel since the press; the store keeps it within its bounds.
import { useCallback, useEffect, useRef, useState, type MouseEvent } from 'react';

export function ResizeHandle(props: {
  label: string;
  /** The column's width when the drag starts. */
  width: number;
  /** +1 when the column grows to the right (sidebar), -1 when it grows to the left (detail). */
  direction: 1 | -1;
  onResize: (width: number) => void;
}) {
  const { width, direction, onResize } = props;
  const drag = useRef<{ startWidth: number; startX: number } | null>(null);
  const [dragging, setDragging] = useState(false);

  const stop = useCallback(() => {
    drag.current = null;
    setDragging(false);
    document.body.style.cursor = '';
    document.body.style.userSelect = '';
  }, []);

  useEffect(() => {
    if (!dragging) return undefined;
    const move = (event: globalThis.MouseEvent): void => {
      if (!drag.current) return;
      onResize(drag.current.startWidth + direction * (event.clientX - drag.current.startX));
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', stop);
    return () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', stop);
    };
  }, [dragging, direction, onResize, stop]);

  // A handle removed mid-drag (its column hidden) must not leave the page without selection.
  useEffect(() => stop, [stop]);

  const start = (event: MouseEvent<HTMLDivElement>): void => {
    if (event.button !== 0) return;
    event.preventDefault();
    drag.current = { startWidth: width, startX: event.clientX };
    document.body.style.cursor = 'col-resize';
    document.body.style.userSelect = 'none';
    setDragging(true);
  };

  return (
    <div
      className={`resize-handle${dragging ? ' dragging' : ''}`}
      role="separator"
      aria-orientation="vertical"
      aria-label={props.label}
      aria-valuenow={width}
      onMouseDown={start}
    />
  );
}
