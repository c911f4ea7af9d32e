// The full text of a clip, highlighted in the language of its type. Only the languages the panel
// uses are registered, which keeps the page small; "plaintext" is left unregistered and renders as
// uncoloured text.
import { PrismLight as SyntaxHighlighter } from 'react-syntax-highlighter';
import bash from 'react-syntax-highlighter/dist/esm/languages/prism/bash';
import http from 'react-syntax-highlighter/dist/esm/languages/prism/http';
import javascript from 'react-syntax-highlighter/dist/esm/languages/prism/javascript';
import json from 'react-syntax-highlighter/dist/esm/languages/prism/json';
import sql from 'react-syntax-highlighter/dist/esm/languages/prism/sql';
import { vs, vscDarkPlus } from 'react-syntax-highlighter/dist/esm/styles/prism';
import { LANGUAGE_BY_TYPE } from './detailLogic';

SyntaxHighlighter.registerLanguage('bash', bash);
SyntaxHighlighter.registerLanguage('http', http);
SyntaxHighlighter.registerLanguage('javascript', javascript);
SyntaxHighlighter.registerLanguage('json', json);
SyntaxHighlighter.registerLanguage('sql', sql);

const boxStyle = {
  margin: 0,
  padding: 12,
  fontSize: 12,
  fontFamily: 'var(--mono)',
  maxHeight: 480,
  overflow: 'auto',
  borderRadius: 'var(--r)',
  border: '1px solid var(--b1)',
} as const;

export function CodeView(props: { text: string; type: string; light: boolean }) {
  return (
    <SyntaxHighlighter
      language={LANGUAGE_BY_TYPE[props.type] ?? 'plaintext'}
      style={props.light ? vs : vscDarkPlus}
      customStyle={boxStyle}
      codeTagProps={{ style: { fontFamily: 'var(--mono)', fontSize: 12 } }}
      wrapLongLines
    >
      {props.text}
    </SyntaxHighlighter>
  );
}
