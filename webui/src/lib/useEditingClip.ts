// An open editor of a clip (its title or its content) tells the store, so that reloads keep the
// clip, and learns whether the clip changed elsewhere while it was open: another capture, an
// import or a second window may edit or delete it meanwhile, and the user's typing is kept.
import { useEffect, useRef } from 'react';
import type { ClipRecord } from './records';
import { appStore } from '../store';

/** The line shown beside an editor whose clip changed or was deleted elsewhere. */
export const CHANGED_ELSEWHERE = 'This clip changed elsewhere';

/**
 * While `open`, marks the clip as being edited. Returns whether it changed elsewhere since the
 * editor opened: it left the back end's list, or `aspect` (what the editor edits) differs.
 */
export function useEditingClip(clip: ClipRecord, open: boolean, aspect: (clip: ClipRecord) => string): boolean {
  const opened = useRef<string | null>(null);
  useEffect(() => {
    if (!open) return undefined;
    const { beginEditing, endEditing } = appStore.getState();
    beginEditing(clip.id);
    return () => endEditing(clip.id);
  }, [open, clip.id]);
  if (!open) {
    opened.current = null;
    return false;
  }
  opened.current ??= aspect(clip);
  return clip.removedElsewhere === true || aspect(clip) !== opened.current;
}

export const titleAspect = (clip: ClipRecord): string => clip.title;
/** The content as the list knows it: its type and preview (the full text is not in the list). */
export const contentAspect = (clip: ClipRecord): string => `${clip.type}\n${clip.prev}`;
