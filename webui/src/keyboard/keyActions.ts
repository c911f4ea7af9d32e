// Decides what a key press on the window does to the clip list. Pure, so that every key can be
// tested without a page; the hook in useKeyboardNavigation carries the decision out.
import { navigationOrder, nextSelectedId, type NavigableClip } from './navigation';

export type KeyAction<T extends NavigableClip> =
  | { kind: 'none' }
  | { kind: 'clearChecks' }
  | { kind: 'select'; id: string }
  | { kind: 'paste'; clip: T }
  | { kind: 'delete'; clip: T };

export interface KeyDecision<T extends NavigableClip> {
  action: KeyAction<T>;
  /** Whether the browser's own handling of the key (scrolling, activation) is suppressed. */
  preventDefault: boolean;
}

export interface KeyContext<T extends NavigableClip> {
  key: string;
  /** True while the focus is in a field that takes typing; such key presses belong to the field. */
  inField: boolean;
  clips: readonly T[];
  selectedId: string | null;
  checkedCount: number;
}

const ignore = { action: { kind: 'none' }, preventDefault: false } as const;

export function decideKeyAction<T extends NavigableClip>(ctx: KeyContext<T>): KeyDecision<T> {
  if (ctx.inField) return ignore;
  switch (ctx.key) {
    case 'Escape':
      return ctx.checkedCount > 0 ? { action: { kind: 'clearChecks' }, preventDefault: false } : ignore;
    case 'ArrowDown':
    case 'ArrowUp': {
      const id = nextSelectedId(navigationOrder(ctx.clips), ctx.selectedId, ctx.key === 'ArrowDown' ? 'down' : 'up');
      return { action: id === null ? { kind: 'none' } : { kind: 'select', id }, preventDefault: true };
    }
    case 'Enter':
    case 'Delete': {
      if (ctx.selectedId === null) return ignore;
      const clip = ctx.clips.find((c) => c.id === ctx.selectedId);
      if (!clip) return { action: { kind: 'none' }, preventDefault: true };
      if (ctx.key === 'Enter') return { action: { kind: 'paste', clip }, preventDefault: true };
      // Pinned clips are protected from the key; the detail panel's button still deletes them.
      return { action: clip.pinned ? { kind: 'none' } : { kind: 'delete', clip }, preventDefault: true };
    }
    default:
      return ignore;
  }
}

/** Fields whose keys are the user's typing or choosing, not list commands. */
export function isFieldElement(element: Element | null): boolean {
  if (!element) return false;
  const tag = element.tagName;
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
  return element instanceof HTMLElement && element.isContentEditable;
}
