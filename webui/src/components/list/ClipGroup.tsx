// A scrolling group of rows under a sticky heading. Only the rows in view (and a few around
// them) are in the page, so a day of thousands of clips scrolls as lightly as a short one.
import { defaultRangeExtractor, useVirtualizer, type Range } from '@tanstack/react-virtual';
import { useCallback, useEffect, useLayoutEffect, useRef, type ReactNode } from 'react';
import type { ClipRecord, Tag } from '../../lib/records';
import { ClipRow, ROW_HEIGHT } from './ClipRow';
import { REVEAL_CLIP_EVENT } from './revealClip';

const HEADING_HEIGHT = 26;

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
  /** A scroll position to take once the rows are there (a kept page state), then report taken. */
  restoreScrollTop?: number | null;
  onScrollRestored?: () => void;
}) {
  const { clips } = props;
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
    count: clips.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    getItemKey: (index) => clips[index].id,
    overscan: 8,
    rangeExtractor,
    scrollMargin: headingHeight,
    // A sticky heading covers the top of the scroll area.
    scrollPaddingStart: headingHeight,
  });

  useEffect(() => {
    const reveal = (event: Event): void => {
      const index = clips.findIndex((c) => c.id === (event as CustomEvent<string>).detail);
      if (index >= 0) virtualizer.scrollToIndex(index, { align: 'auto', behavior: 'smooth' });
    };
    window.addEventListener(REVEAL_CLIP_EVENT, reveal);
    return () => window.removeEventListener(REVEAL_CLIP_EVENT, reveal);
  }, [clips, virtualizer]);

  const { restoreScrollTop, onScrollRestored } = props;
  useLayoutEffect(() => {
    if (restoreScrollTop == null || clips.length === 0 || !scroller.current) return;
    scroller.current.scrollTop = restoreScrollTop;
    onScrollRestored?.();
  }, [restoreScrollTop, onScrollRestored, clips.length]);

  const anyChecked = props.selectedIds.size > 0;
  return (
    <div className={`clip-group ${props.className}`} ref={scroller} role="group" aria-label={props.label}>
      {props.heading && <div className="group-heading">{props.heading}</div>}
      {/* The total size leaves out the scroll margin (the heading); item starts include it. */}
      <div className="group-rows" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => {
          const clip = clips[item.index];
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
              style={{ transform: `translateY(${item.start - headingHeight}px)` }}
            />
          );
        })}
      </div>
    </div>
  );
}
