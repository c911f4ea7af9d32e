// Syntax colouring of one-line list previews. Only the languages that previews ask for are
// loaded; a type name the highlighter does not know leaves the text uncoloured. This module is
// loaded on its own (see rowHighlighter), after the page's first chunk.
import hljs from 'highlight.js/lib/core';
import bash from 'highlight.js/lib/languages/bash';
import json from 'highlight.js/lib/languages/json';
import plaintext from 'highlight.js/lib/languages/plaintext';
import sql from 'highlight.js/lib/languages/sql';
import { previewLanguage } from './previewTypes';

hljs.registerLanguage('bash', bash);
hljs.registerLanguage('json', json);
hljs.registerLanguage('plaintext', plaintext);
hljs.registerLanguage('sql', sql);

/**
 * The preview as highlighter markup (every character of the input escaped), or null when the
 * highlighter failed and the plain text should be shown.
 */
export function highlightPreview(text: string, type: string): string | null {
  try {
    return hljs.highlightAuto(text, [previewLanguage(type)]).value;
  } catch (error) {
    console.warn('Preview highlighting failed:', error);
    return null;
  }
}
