// A dialog or popover that opens takes the focus, so that the keyboard works inside it at once,
// and gives it back to where it was (the button or menu that opened it) when it closes.
import { useEffect, type RefObject } from 'react';

export function useFocusWithin(box: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    box.current?.focus();
    return () => {
      if (before?.isConnected) before.focus();
    };
  }, [box]);
}
