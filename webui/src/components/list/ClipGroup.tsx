// A scrolling group of rows under a sticky heading. Only the rows in view (and a few around
// them) are in the page, so a day of thousands of clips scrolls as lightly as a short one. The
// group may be taller than its loaded rows: it holds `rowCount` rows, the whole list's, and asks
// for the rows it is scrolled towards before they come into view (`onNeedRows`); a row not
// loaded yet is an empty slot of a row's height until it is.
import { defaultRangeExtractor, useVirtualizer, type Range } from '@tanstack/react-virtual';
import { useCallback, useEffect, useLayoutEffect, useRef, type ReactNode } from 'react';
import type { ClipRecord, Tag } from '../../lib/records';
import { ClipRow, ROW_HEIGHT } from './ClipRow';
import { REVEAL_CLIP_EVENT } from './revealClip';

const HEADING_HEIGHT = 26;
/**
 * How near the end of the loaded rows the view may come before more are asked for: a little
 * over a screenful, so that scrolling rarely meets an empty slot while a list at rest on its
 * first page asks for nothing more.
 */
const LOOK_AHEAD_ROWS = 20;

export function ClipGroup(props: {
  className: string;
  label: string;
  heading: ReactNode | null;
  clips: ClipRecord[];
  tags: Tag[];
  selectedId: string | null;
  selectedIds: Set<string>;
  query: string;
  isAppearing: (id: string) => boolean;
  /** The rows of the whole group, loaded or not (at least `clips.length`). */
  rowCount?: number;
  /** Whether rows follow the loaded ones (their number may not be known yet). */
  hasMore?: boolean;
  /** Asks for the group's rows up to this many. */
  onNeedRows?: (rows: number) => void;
  /** A scroll position to take once the group is that tall (a kept page state), then report taken. */
  restoreScrollTop?: number | null;
  onScrollRestored?: () => void;
}) {
  const { clips, hasMore = false, onNeedRows, restoreScrollTop, onScrollRestored } = props;
  const rowCount = Math.max(props.rowCount ?? 0, clips.length);
  const scroller = useRef<HTMLDivElement>(null);
  const headingHeight = props.heading ? HEADING_HEIGHT : 0;
  // The selected row is always rendered, in view or not: the list box names it as its active
  // row, and assistive technology must find it.
  const selectedIndex = clips.findIndex((c) => c.id === props.selectedId);
  const rangeExtractor = useCallback(
    (range: Range) => {
      const indexes = defaultRangeExtractor(range);
      return selectedIndex < 0 || indexes.includes(selectedIndex) ? indexes : [...indexes, selectedIndex].sort((a, b) => a - b);
    },
    [selectedIndex],
  );
  const virtualizer = useVirtualizer({
    count: rowCount,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    getItemKey: (index) => (index < clips.length ? clips[index].id : `slot-${index}`),
    overscan: 8,
    rangeExtractor,
    scrollMargin: headingHeight,
    // A sticky heading covers the top of the scroll area.
    scrollPaddingStart: headingHeight,
  });
  const items = virtualizer.getVirtualItems();

  // Rows are asked for when the view comes near the end of the loaded ones.
  const lastInView = items.length > 0 ? items[items.length - 1].index : -1;
  useEffect(() => {
    if (hasMore && onNeedRows && lastInView + LOOK_AHEAD_ROWS >= clips.length) onNeedRows(lastInView + 1 + LOOK_AHEAD_ROWS);
  }, [hasMore, onNeedRows, lastInView, clips.length]);

  useEffect(() => {
    const reveal = (event: Event): void => {
      const index = clips.findIndex((c) => c.id === (event as CustomEvent<string>).detail);
      if (index >= 0) virtualizer.scrollToIndex(index, { align: 'auto', behavior: 'smooth' });
    };
    window.addEventListener(REVEAL_CLIP_EVENT, reveal);
    return () => window.removeEventListener(REVEAL_CLIP_EVENT, reveal);
  }, [clips, virtualizer]);

  // A kept position is taken once the group is tall enough to scroll there (or will grow no more).
  const totalSize = virtualizer.getTotalSize();
  useLayoutEffect(() => {
    const element = scroller.current;
    if (restoreScrollTop == null || clips.length === 0 || !element) return;
    if (hasMore && totalSize + headingHeight < restoreScrollTop + element.clientHeight) return;
    element.scrollTop = restoreScrollTop;
    onScrollRestored?.();
  }, [restoreScrollTop, onScrollRestored, clips.length, hasMore, totalSize, headingHeight]);

  const anyChecked = props.selectedIds.size > 0;
  return (
    <div className={`clip-group ${props.className}`} ref={scroller} role="group" aria-label={props.label}>
      {props.heading && <div className="group-heading">{props.heading}</div>}
      {/* The total size leaves out the scroll margin (the heading); item starts include it. */}
      <div className="group-rows" style={{ height: totalSize }}>
        {items.map((item) => {
          const style = { transform: `translateY(${item.start - headingHeight}px)` };
          const clip = clips[item.index];
          if (!clip) return <div key={item.key} className="clip-row-slot" style={style} aria-hidden="true" />;
          return (
            <ClipRow
              key={clip.id}
              clip={clip}
              tags={props.tags}
              selected={clip.id === props.selectedId}
              checked={props.selectedIds.has(clip.id)}
              anyChecked={anyChecked}
              query={props.query}
              appearing={props.isAppearing(clip.id)}
              style={style}
            />
          );
        })}
      </div>
    </div>
  );
}
