// The full text of a clip, highlighted in the language of its type. Only the languages the panel
// uses are registered, which keeps the page small; "plaintext" is left unregistered and renders as
// uncoloured text. A long text is highlighted only at its start (see codeChunks); the rest follows
// as plain text in the palette's base colour, and only the pieces in view are in the page, so a
// clip of megabytes opens at once and the window stays responsive while it is shown.
import { useVirtualizer } from '@tanstack/react-virtual';
import { useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type RefObject } from 'react';
import { PrismLight as SyntaxHighlighter } from 'react-syntax-highlighter';
import bash from 'react-syntax-highlighter/dist/esm/languages/prism/bash';
import http from 'react-syntax-highlighter/dist/esm/languages/prism/http';
import javascript from 'react-syntax-highlighter/dist/esm/languages/prism/javascript';
import json from 'react-syntax-highlighter/dist/esm/languages/prism/json';
import sql from 'react-syntax-highlighter/dist/esm/languages/prism/sql';
import { vs, vscDarkPlus } from 'react-syntax-highlighter/dist/esm/styles/prism';
import { splitCode } from './codeChunks';
import { LANGUAGE_BY_TYPE } from './detailLogic';

SyntaxHighlighter.registerLanguage('bash', bash);
SyntaxHighlighter.registerLanguage('http', http);
SyntaxHighlighter.registerLanguage('javascript', javascript);
SyntaxHighlighter.registerLanguage('json', json);
SyntaxHighlighter.registerLanguage('sql', sql);

const FONT_SIZE = 12;
const PADDING = 12;

/** The palette's box background, base text colour and line height (light or dark). */
function paletteOf(light: boolean): { background: string; color: string; lineHeight: string } {
  const theme = light ? vs : vscDarkPlus;
  const pre = theme['pre[class*="language-"]'] ?? {};
  const code = theme['code[class*="language-"]'] ?? {};
  return {
    background: String(pre.background ?? pre.backgroundColor ?? 'transparent'),
    color: String(code.color ?? 'inherit'),
    lineHeight: String(code.lineHeight ?? '1.5'),
  };
}

export function CodeView(props: { text: string; type: string; light: boolean }) {
  const { head, pieces } = useMemo(() => splitCode(props.text), [props.text]);
  const palette = paletteOf(props.light);
  const box = useRef<HTMLDivElement>(null);
  const boxStyle: CSSProperties = {
    maxHeight: 480,
    overflow: 'auto',
    position: 'relative',
    padding: PADDING,
    borderRadius: 'var(--r)',
    border: '1px solid var(--b1)',
    background: palette.background,
    color: palette.color,
    fontFamily: 'var(--mono)',
    fontSize: FONT_SIZE,
    lineHeight: palette.lineHeight,
  };
  return (
    <div className="code-view" ref={box} style={boxStyle}>
      <SyntaxHighlighter
        language={LANGUAGE_BY_TYPE[props.type] ?? 'plaintext'}
        style={props.light ? vs : vscDarkPlus}
        customStyle={{ margin: 0, padding: 0, border: 'none', background: 'transparent', overflow: 'visible', fontSize: FONT_SIZE }}
        codeTagProps={{ style: { fontFamily: 'var(--mono)', fontSize: FONT_SIZE } }}
        wrapLongLines
      >
        {head}
      </SyntaxHighlighter>
      {pieces.length > 0 && <PlainPieces pieces={pieces} scroller={box} />}
    </div>
  );
}

/** Plain pieces after the highlighted start; only those in (or near) view are rendered. */
function PlainPieces(props: { pieces: string[]; scroller: RefObject<HTMLDivElement | null> }) {
  const { pieces, scroller } = props;
  const list = useRef<HTMLDivElement>(null);
  // Where the pieces begin in the scrolling box: below the highlighted start.
  const [top, setTop] = useState(0);
  useLayoutEffect(() => {
    const element = list.current;
    if (!element) return undefined;
    const measure = (): void => setTop(element.offsetTop);
    measure();
    if (typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(measure);
    observer.observe(element.previousElementSibling ?? element);
    return () => observer.disconnect();
  }, []);
  const virtualizer = useVirtualizer({
    count: pieces.length,
    getScrollElement: () => scroller.current,
    // A rough guess (a line per 40 characters plus the breaks); rendered pieces are measured.
    estimateSize: (i) => (Math.ceil(pieces[i].length / 40) + (pieces[i].match(/\n/g)?.length ?? 0)) * FONT_SIZE * 1.5,
    scrollMargin: top,
    overscan: 2,
  });
  return (
    <div ref={list} className="code-view-plain" style={{ position: 'relative', height: virtualizer.getTotalSize() }}>
      {virtualizer.getVirtualItems().map((item) => (
        <div
          key={item.key}
          ref={virtualizer.measureElement}
          data-index={item.index}
          className="code-view-piece"
          style={{ position: 'absolute', top: 0, left: 0, right: 0, transform: `translateY(${item.start - top}px)` }}
        >
          {pieces[item.index]}
        </div>
      ))}
    </div>
  );
}
