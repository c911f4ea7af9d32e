// Escape closes what lies on top first: the open menu, popover or dialog, the one opened last
// before the others. Only when nothing is open does Escape reach the list (clearing the ticks).
import { useEffect, useRef } from 'react';

const layers: { close: () => void }[] = [];

/** Closes the layer opened last; returns false when none is open. */
export function closeTopLayer(): boolean {
  const top = layers.at(-1);
  if (!top) return false;
  top.close();
  return true;
}

/** While `open`, Escape calls `close` (unless a layer opened later is still open). */
export function useEscapeToClose(close: () => void, open = true): void {
  const latest = useRef(close);
  latest.current = close;
  useEffect(() => {
    if (!open) return undefined;
    const layer = { close: () => latest.current() };
    layers.push(layer);
    return () => {
      const at = layers.indexOf(layer);
      if (at >= 0) layers.splice(at, 1);
    };
  }, [open]);
}
