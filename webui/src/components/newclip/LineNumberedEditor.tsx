// A plain text area with a gutter of line numbers that follows its scrolling. Lines never wrap;
// Tab inserts two spaces and Enter keeps the indentation of the caret's line.
import { useLayoutEffect, useRef, type KeyboardEvent } from 'react';
import { isComposingKey } from '../../lib/byteLimit';
import { gutterWidth, insertNewline, insertTab, lineCount, type TextEdit } from './newClipLogic';

export function LineNumberedEditor(props: { value: string; onChange: (value: string) => void; placeholder: string }) {
  const gutter = useRef<HTMLDivElement>(null);
  const area = useRef<HTMLTextAreaElement>(null);
  const pendingCaret = useRef<number | null>(null);
  const lines = lineCount(props.value);

  // The caret moves as soon as React has written the new value into the area, before the next
  // key press is handled.
  useLayoutEffect(() => {
    if (pendingCaret.current === null) return;
    area.current?.setSelectionRange(pendingCaret.current, pendingCaret.current);
    pendingCaret.current = null;
  }, [props.value]);

  const apply = (edit: TextEdit): void => {
    pendingCaret.current = edit.caret;
    props.onChange(edit.value);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>): void => {
    // Enter that picks an input method's candidate belongs to the composition.
    if (isComposingKey(event.nativeEvent)) return;
    const { selectionStart, selectionEnd, value } = event.currentTarget;
    if (event.key === 'Tab' && !event.shiftKey && !event.ctrlKey && !event.altKey && !event.metaKey) {
      event.preventDefault();
      apply(insertTab(value, selectionStart, selectionEnd));
    } else if (event.key === 'Enter' && !event.shiftKey && !event.ctrlKey && !event.altKey && !event.metaKey) {
      event.preventDefault();
      apply(insertNewline(value, selectionStart, selectionEnd));
    }
  };

  return (
    <div className="numbered-editor">
      <div className="numbered-gutter" ref={gutter} style={{ width: gutterWidth(lines) }} aria-hidden="true">
        {Array.from({ length: lines }, (_, i) => (
          <div key={i}>{i + 1}</div>
        ))}
      </div>
      <textarea
        ref={area}
        className="numbered-text"
        aria-label="Clip content"
        value={props.value}
        placeholder={props.placeholder}
        onChange={(e) => props.onChange(e.target.value)}
        onKeyDown={onKeyDown}
        onScroll={(e) => {
          if (gutter.current) gutter.current.scrollTop = e.currentTarget.scrollTop;
        }}
        wrap="off"
        spellCheck={false}
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        autoFocus
      />
    </div>
  );
}
