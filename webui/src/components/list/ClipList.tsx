// The middle column: the bulk bar, the pinned group, the recent group (or the empty state) and
// the date bar. Both groups form one list box, focusable as a whole: the arrow keys move the
// selection in it, and assistive technology follows the selected row as the active one.
import { Pin, Search } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef } from 'react';
import { BulkBar } from '../../keyboard/BulkBar';
import { isColouredPreview, useRowHighlighter } from '../../lib/rowHighlighter';
import type { ClipRecord } from '../../lib/records';
import { useStore } from '../../store';
import { ClipGroup } from './ClipGroup';
import { rowElementId } from './ClipRow';
import { DateBar } from './DateBar';
import { useOtpExpiry } from './useOtpExpiry';

function EmptyState() {
  return (
    <div className="empty-state">
      <div className="empty-icon">
        <Search size={18} />
      </div>
      <div className="empty-title">No clips found</div>
      <div className="empty-hint">Try a different filter or search</div>
    </div>
  );
}

/** A list that could not be loaded says so, and offers to try again: it is not an empty list. */
function LoadFailed(props: { message: string; onRetry: () => void }) {
  return (
    <div className="empty-state" role="alert">
      <div className="empty-title">Could not load the clips</div>
      <div className="empty-hint">{props.message}</div>
      <button type="button" className="btn-secondary" onClick={props.onRetry}>
        Retry
      </button>
    </div>
  );
}

/** The loaded clips and the list's codes that are not loaded. */
function withCodes(clips: ClipRecord[], codes: ClipRecord[]): ClipRecord[] {
  const loaded = new Set(clips.map((c) => c.id));
  return [...clips, ...codes.filter((c) => !loaded.has(c.id))];
}

export function ClipList() {
  const clips = useStore((s) => s.clips);
  const tags = useStore((s) => s.tags);
  const selectedId = useStore((s) => s.selectedId);
  const selectedIds = useStore((s) => s.selectedIds);
  const query = useStore((s) => s.searchQuery);
  const clipsLoaded = useStore((s) => s.clipsLoaded);
  const listError = useStore((s) => s.listError);
  const fetchClips = useStore((s) => s.fetchClips);
  const tagsLoaded = useStore((s) => s.tagsLoaded);
  const restoredScrollTop = useStore((s) => s.restoredScrollTop);
  const clearRestoredScrollTop = useStore((s) => s.clearRestoredScrollTop);
  const listComplete = useStore((s) => s.listComplete);
  const listTotal = useStore((s) => s.listTotal);
  const listCodes = useStore((s) => s.listCodes);
  const loadMoreClips = useStore((s) => s.loadMoreClips);
  const highlighter = useRowHighlighter();

  // The codes of the whole list expire, also those not loaded yet.
  const codes = useMemo(() => (listCodes === null ? clips : withCodes(clips, listCodes)), [clips, listCodes]);
  useOtpExpiry(codes);

  const pinned = useMemo(() => clips.filter((c) => c.pinned), [clips]);
  const recent = useMemo(() => clips.filter((c) => !c.pinned), [clips]);
  // Pinned clips come first and are always all loaded: the recent group holds the rest of the
  // whole list, loaded or not.
  const recentRows = listTotal === null ? recent.length : Math.max(recent.length, listTotal - pinned.length);
  const pinnedCount = pinned.length;
  const needRecentRows = useCallback((rows: number) => void loadMoreClips(pinnedCount + rows), [loadMoreClips, pinnedCount]);

  // Rows fade in when their clip is new to the page, not each time scrolling brings them back.
  const seen = useRef(new Set<string>());
  useEffect(() => {
    for (const clip of clips) seen.current.add(clip.id);
  }, [clips]);
  const isAppearing = useCallback((id: string) => !seen.current.has(id), []);

  // Nothing is shown in the list's place until the first list has arrived (not "No clips
  // found"), nor rows before the tags that style them, nor rows that would be coloured before
  // the highlighter is there: the first paint shows what stays.
  const holdBack =
    !clipsLoaded || (!tagsLoaded && clips.length > 0) || (highlighter === null && clips.some((c) => isColouredPreview(c.type, c.prev, query)));
  const groupProps = { tags, selectedId, selectedIds, query, isAppearing };
  return (
    <section className="clip-list" aria-label="Clip list">
      {selectedIds.size > 0 && <BulkBar />}
      {holdBack ? (
        <div className="clip-listbox" aria-busy="true" />
      ) : clips.length === 0 && listError !== null ? (
        <LoadFailed message={listError} onRetry={() => void fetchClips()} />
      ) : clips.length === 0 ? (
        <EmptyState />
      ) : (
        <div
          className="clip-listbox"
          role="listbox"
          aria-label="Clips"
          tabIndex={0}
          aria-activedescendant={clips.some((c) => c.id === selectedId) ? rowElementId(selectedId!) : undefined}
        >
          {pinned.length > 0 && (
            <ClipGroup
              className="pinned-group"
              label="Pinned clips"
              heading={
                <>
                  <Pin size={10} /> Pinned
                </>
              }
              clips={pinned}
              {...groupProps}
            />
          )}
          <ClipGroup
            className="recent-group"
            label="Recent clips"
            heading={recent.length > 0 ? 'Recent' : null}
            clips={recent}
            rowCount={recentRows}
            hasMore={!listComplete}
            onNeedRows={needRecentRows}
            restoreScrollTop={restoredScrollTop}
            onScrollRestored={clearRestoredScrollTop}
            {...groupProps}
          />
        </div>
      )}
      <DateBar />
    </section>
  );
}
