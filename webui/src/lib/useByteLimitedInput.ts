// Keeps a text field within a limit in UTF-8 bytes as the user types or pastes. While an input
// method composes a word the field is left alone (cutting would break the composition); the
// finished word is fitted when the composition ends.
import { useRef, type ChangeEvent, type CompositionEvent } from 'react';
import { fitEdit } from './byteLimit';

export interface ByteLimitedInputProps {
  onChange(event: ChangeEvent<HTMLInputElement>): void;
  onCompositionStart(): void;
  onCompositionEnd(event: CompositionEvent<HTMLInputElement>): void;
}

/**
 * Handlers for an `<input>` holding at most `maxBytes` bytes, starting from `initial`. `onValue`
 * receives every accepted value (a controlled field keeps it as its state).
 */
export function useByteLimitedInput(maxBytes: number, initial: string, onValue?: (value: string) => void): ByteLimitedInputProps {
  const accepted = useRef(initial);
  const composing = useRef(false);
  const fit = (input: HTMLInputElement): void => {
    const fitted = fitEdit(accepted.current, input.value, maxBytes);
    if (fitted.value !== input.value) {
      input.value = fitted.value;
      input.setSelectionRange(fitted.caret, fitted.caret);
    }
    accepted.current = input.value;
  };
  return {
    onChange(event) {
      if (!composing.current) fit(event.currentTarget);
      onValue?.(event.currentTarget.value);
    },
    onCompositionStart() {
      composing.current = true;
    },
    onCompositionEnd(event) {
      composing.current = false;
      fit(event.currentTarget);
      onValue?.(event.currentTarget.value);
    },
  };
}
