// Which list previews are coloured by the syntax highlighter, and in which language. Kept apart
// from the highlighter itself, which is loaded after the first chunk of the page.

const HIGHLIGHTED_TYPES = new Set(['code', 'sql', 'json', 'cmd', 'url']);

export function isHighlightedType(type: string): boolean {
  return HIGHLIGHTED_TYPES.has(type);
}

/** The one language a preview of this type is matched against. */
export function previewLanguage(type: string): string {
  if (type === 'cmd') return 'bash';
  if (type === 'url') return 'plaintext';
  return type;
}
