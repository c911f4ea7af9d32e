// The list previews' highlighter, loaded after the page's first chunk. Its loading starts with
// the page, beside the first list call, so it is there when rows arrive; until it is, the list
// holds back rows that it would colour (see ClipList), so that no row is shown plain and then
// coloured.
import { useSyncExternalStore } from 'react';
import { isHighlightedType } from './previewTypes';

type Highlighter = Pick<typeof import('./highlight'), 'highlightPreview'>;

// Should the chunk fail to load, previews are shown plain rather than never.
const PLAIN: Highlighter = { highlightPreview: () => null };

let highlighter: Highlighter | null = null;
let loading: Promise<Highlighter> | null = null;
const listeners = new Set<() => void>();

export function loadRowHighlighter(): Promise<Highlighter> {
  loading ??= import('./highlight')
    .catch((error: unknown): Highlighter => {
      console.error('Could not load the preview highlighter:', error);
      return PLAIN;
    })
    .then((module) => {
      highlighter = module;
      for (const listener of [...listeners]) listener();
      return module;
    });
  return loading;
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The highlighter once it has loaded, else null (re-rendering when it arrives). */
export function useRowHighlighter(): Highlighter | null {
  return useSyncExternalStore(subscribe, () => highlighter);
}

/** Whether a row with this preview is shown coloured (see RowPreview). */
export function isColouredPreview(type: string, preview: string, query: string): boolean {
  return isHighlightedType(type) && preview !== '' && query === '';
}
