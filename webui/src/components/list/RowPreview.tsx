// The second line of a row: masked for secrets and codes, coloured for code-like types, and
// with search matches marked otherwise.
import { memo, useMemo } from 'react';
import { isColouredPreview, useRowHighlighter } from '../../lib/rowHighlighter';
import { MarkedText } from './MarkedText';

// A preview is one line cut by the row's width; what lies beyond this many characters is never
// visible, and a bundle could bring an arbitrarily long preview.
const PREVIEW_RENDER_LIMIT = 400;

function Highlighted({ text, type }: { text: string; type: string }) {
  const highlighter = useRowHighlighter();
  const html = useMemo(() => (highlighter ? highlighter.highlightPreview(text, type) : null), [highlighter, text, type]);
  // The highlighter escapes every character of its input; its output holds only its own spans.
  if (html === null) return <>{text}</>;
  return <span className="hljs" dangerouslySetInnerHTML={{ __html: html }} />;
}

export const RowPreview = memo(function RowPreview(props: { type: string; preview: string; query: string }) {
  const { type, query } = props;
  const preview = props.preview.slice(0, PREVIEW_RENDER_LIMIT);
  if (type === 'secret') return <span className="row-preview masked" aria-hidden="true">********</span>;
  if (type === 'mfa') return <span className="row-preview masked" aria-hidden="true">*** ***</span>;
  if (type === 'image') return <span className="row-preview" aria-hidden="true">{preview}</span>;
  if (isColouredPreview(type, preview, query)) {
    return (
      <span className="row-preview" aria-hidden="true">
        <Highlighted text={preview} type={type} />
      </span>
    );
  }
  return (
    <span className="row-preview" aria-hidden="true">
      <MarkedText text={preview} query={query} />
    </span>
  );
});
