// The in-place title editor of a clip (list rows and the detail panel): focused with its whole
// text selected; Enter or leaving the field saves, Escape abandons, and either ends it once.
// Titles are limited in UTF-8 bytes, as the back end counts them.
import { useEffect, useRef, type KeyboardEvent } from 'react';
import { isComposingKey, TITLE_MAX_BYTES } from '../../lib/byteLimit';
import { useByteLimitedInput } from '../../lib/useByteLimitedInput';

export function TitleField(props: {
  initial: string;
  className: string;
  /** The typed text when saved, null when abandoned. */
  onDone: (text: string | null) => void;
}) {
  const input = useRef<HTMLInputElement>(null);
  const limit = useByteLimitedInput(TITLE_MAX_BYTES, props.initial);
  // Enter saves and the field then loses focus: the blur must not save a second time.
  const finished = useRef(false);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const finish = (save: boolean): void => {
    if (finished.current) return;
    finished.current = true;
    props.onDone(save ? (input.current?.value ?? '') : null);
  };
  // The keys end the editing here and go no further: by the time a window-wide listener saw
  // them, the field would be gone and Enter would read as "paste the selected clip". Enter or
  // Escape that ends an input-method composition belongs to the composition alone.
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>): void => {
    if (event.key !== 'Enter' && event.key !== 'Escape') return;
    event.stopPropagation();
    if (isComposingKey(event.nativeEvent)) return;
    event.preventDefault();
    finish(event.key === 'Enter');
  };
  return (
    <input
      ref={input}
      className={props.className}
      aria-label="Clip title"
      defaultValue={props.initial}
      {...limit}
      onKeyDown={onKeyDown}
      onBlur={() => finish(true)}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
    />
  );
}
