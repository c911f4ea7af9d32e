// The order in which the arrow keys walk the list: the order the rows have on screen, where
// the pinned group sits above the recent group and each group keeps the list's order.

export interface NavigableClip {
  id: string;
  pinned: boolean;
}

export function navigationOrder<T extends NavigableClip>(clips: readonly T[]): T[] {
  return [...clips.filter((c) => c.pinned), ...clips.filter((c) => !c.pinned)];
}

export type ArrowDirection = 'down' | 'up';

/**
 * The id the arrow selects next, or null for an empty list. With no (or an unknown) selection
 * both arrows land on the first clip; down stops on the last clip and up on the first.
 */
export function nextSelectedId(
  order: readonly NavigableClip[],
  selectedId: string | null,
  direction: ArrowDirection,
): string | null {
  if (order.length === 0) return null;
  const index = selectedId === null ? -1 : order.findIndex((c) => c.id === selectedId);
  if (index < 0) return order[0].id;
  const next = direction === 'down' ? Math.min(index + 1, order.length - 1) : Math.max(index - 1, 0);
  return order[next].id;
}
