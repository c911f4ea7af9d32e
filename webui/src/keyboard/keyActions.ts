// Decides what a key press on the window does to the clip list. Pure, so that every key can be
// tested without a page; the hook in useKeyboardNavigation carries the decision out.
import { navigationOrder, nextSelectedId, type NavigableClip } from './navigation';

export type KeyAction<T extends NavigableClip> =
  | { kind: 'none' }
  | { kind: 'clearChecks' }
  | { kind: 'select'; id: string }
  | { kind: 'paste'; clip: T }
  | { kind: 'delete'; clip: T }
  | { kind: 'rename'; clip: T }
  | { kind: 'toggleCheck'; clip: T };

export interface KeyDecision<T extends NavigableClip> {
  action: KeyAction<T>;
  /** Whether the browser's own handling of the key (scrolling, activation) is suppressed. */
  preventDefault: boolean;
}

/**
 * What a key press was aimed at. `field`: a text field, select or menu, which owns its keys.
 * `control`: a button, link, check box or the like, which Enter and Space activate. `list`: the
 * clip list, one of its rows, or the page body, where Enter pastes the selected clip.
 * `elsewhere`: any other part of the page.
 */
export type KeyTarget = 'field' | 'control' | 'list' | 'elsewhere';

export interface KeyContext<T extends NavigableClip> {
  key: string;
  target: KeyTarget;
  clips: readonly T[];
  selectedId: string | null;
  checkedCount: number;
}

const ignore = { action: { kind: 'none' }, preventDefault: false } as const;

export function decideKeyAction<T extends NavigableClip>(ctx: KeyContext<T>): KeyDecision<T> {
  if (ctx.target === 'field') return ignore;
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
      // Enter on a focused control activates that control, never a paste behind it.
      if (ctx.key === 'Enter' && ctx.target !== 'list') return ignore;
      const clip = ctx.clips.find((c) => c.id === ctx.selectedId);
      if (!clip) return { action: { kind: 'none' }, preventDefault: true };
      if (ctx.key === 'Enter') return { action: { kind: 'paste', clip }, preventDefault: true };
      // Pinned clips are protected from the key; the detail panel's button still deletes them.
      return { action: clip.pinned ? { kind: 'none' } : { kind: 'delete', clip }, preventDefault: true };
    }
    case 'F2':
    case ' ': {
      // Rename (F2) and tick (Space) the selected clip, from the list only: elsewhere Space
      // belongs to the focused control.
      const clip = ctx.target === 'list' ? ctx.clips.find((c) => c.id === ctx.selectedId) : undefined;
      if (!clip) return ignore;
      return { action: ctx.key === 'F2' ? { kind: 'rename', clip } : { kind: 'toggleCheck', clip }, preventDefault: true };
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
  // An open menu owns its keys; the menu bar's titles handle theirs and count as buttons.
  if (element.closest('[role="menu"]')) return true;
  return element instanceof HTMLElement && element.isContentEditable;
}

const CONTROLS = 'button, a[href], summary, [role="button"], [role="link"], [role="checkbox"], [role="switch"], [role="tab"], [role="radio"]';
const LIST_PARTS = '[role="listbox"], [role="option"], .clip-list';

/** What a key press with this target was aimed at (see KeyTarget). */
export function keyTargetOf(element: Element | null): KeyTarget {
  if (!element || element === element.ownerDocument.body || element === element.ownerDocument.documentElement) return 'list';
  if (isFieldElement(element)) return 'field';
  if (element.closest(CONTROLS)) return 'control';
  if (element.closest(LIST_PARTS)) return 'list';
  return 'elsewhere';
}
