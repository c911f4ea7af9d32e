// The left column: the "New Clip" button, the filters with their counts, the sort orders and
// the auto-clean entry.
import {
  Braces, Clock, Code2, Database, FileText, Image, LayoutGrid, Link, Lock, Pin, Plus, ShieldAlert, Terminal,
  Trash2, TrendingDown, TrendingUp, type LucideIcon,
} from 'lucide-react';
import { useRef, type CSSProperties, type ReactNode } from 'react';
import { SORT_PULSE, usePulse } from '../../lib/pulse';
import type { Filter, SortOrder } from '../../lib/records';
import { useStore } from '../../store';

interface FilterEntry {
  filter: Filter;
  label: string;
  glyph: LucideIcon;
  color: string;
  countKey: string;
}

const FIRST: FilterEntry[] = [
  { filter: 'all', label: 'All clips', glyph: LayoutGrid, color: 'var(--t2)', countKey: 'total' },
  { filter: 'pinned', label: 'Pinned', glyph: Pin, color: 'var(--pin)', countKey: 'pinned' },
  { filter: 'secret', label: 'Secrets', glyph: Lock, color: 'var(--sec)', countKey: 'secret' },
];

const TAGS: FilterEntry[] = [
  { filter: 'code', label: 'Code', glyph: Code2, color: 'var(--code)', countKey: 'code' },
  { filter: 'sql', label: 'SQL', glyph: Database, color: 'var(--sql)', countKey: 'sql' },
  { filter: 'json', label: 'JSON', glyph: Braces, color: 'var(--json)', countKey: 'json' },
  { filter: 'url', label: 'URLs', glyph: Link, color: 'var(--url)', countKey: 'url' },
  { filter: 'cmd', label: 'Commands', glyph: Terminal, color: 'var(--cmd)', countKey: 'cmd' },
  { filter: 'image', label: 'Images', glyph: Image, color: 'var(--img)', countKey: 'image' },
  { filter: 'text', label: 'Text', glyph: FileText, color: 'var(--txt)', countKey: 'text' },
  { filter: 'mfa', label: 'MFA / OTP', glyph: ShieldAlert, color: 'var(--mfa)', countKey: 'mfa' },
];

const SORTS: { order: SortOrder; label: string; glyph: LucideIcon }[] = [
  { order: 'newest', label: 'Newest', glyph: Clock },
  { order: 'mostUsed', label: 'Most Used', glyph: TrendingUp },
  { order: 'leastUsed', label: 'Least Used', glyph: TrendingDown },
];

function Entry(props: { active: boolean; onClick: () => void; children: ReactNode; style?: CSSProperties }) {
  return (
    <button
      type="button"
      className={`sidebar-entry${props.active ? ' active' : ''}`}
      aria-pressed={props.active}
      style={props.style}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

function FilterList({ entries }: { entries: FilterEntry[] }) {
  const activeFilter = useStore((s) => s.activeFilter);
  const vaultStats = useStore((s) => s.vaultStats);
  const setActiveFilter = useStore((s) => s.setActiveFilter);
  return (
    <>
      {entries.map(({ filter, label, glyph: Glyph, color, countKey }) => (
        <Entry
          key={filter}
          active={activeFilter === filter}
          onClick={() => setActiveFilter(filter)}
          style={{ '--entry-color': color } as CSSProperties}
        >
          <Glyph size={14} className="sidebar-glyph" />
          <span className="sidebar-label">{label}</span>
          <span className="count-badge">{vaultStats[countKey] ?? 0}</span>
        </Entry>
      ))}
    </>
  );
}

function SortDot() {
  const dot = useRef<HTMLSpanElement>(null);
  usePulse(dot, SORT_PULSE);
  return <span className="sort-dot" ref={dot} />;
}

export function Sidebar(props: { autoCleanOpen: boolean; onToggleAutoClean: () => void }) {
  const creatingNewClip = useStore((s) => s.creatingNewClip);
  const setCreatingNewClip = useStore((s) => s.setCreatingNewClip);
  const sortOrder = useStore((s) => s.sortOrder);
  const setSortOrder = useStore((s) => s.setSortOrder);
  const autoCleanEnabled = useStore((s) => s.autoCleanEnabled);
  const autoCleanDays = useStore((s) => s.autoCleanDays);
  const width = useStore((s) => s.sidebarWidth);

  return (
    <nav className="sidebar" style={{ width }} aria-label="Filters">
      <div className="sidebar-top">
        <button
          type="button"
          className={`new-clip-button${creatingNewClip ? ' active' : ''}`}
          onClick={() => setCreatingNewClip(!creatingNewClip)}
        >
          <Plus size={14} />
          New Clip
        </button>
      </div>
      <div className="sidebar-section">
        <FilterList entries={FIRST} />
      </div>
      <div className="sidebar-section">
        <div className="sidebar-heading">Tags</div>
        <FilterList entries={TAGS} />
      </div>
      <div className="sidebar-section">
        <div className="sidebar-heading">Sort by</div>
        {SORTS.map(({ order, label, glyph: Glyph }) => (
          <Entry key={order} active={sortOrder === order} onClick={() => setSortOrder(order)}>
            <Glyph size={14} className="sort-glyph" />
            <span className="sidebar-label">{label}</span>
            {sortOrder === order && <SortDot />}
          </Entry>
        ))}
      </div>
      <div className="sidebar-section">
        <Entry active={props.autoCleanOpen} onClick={props.onToggleAutoClean}>
          <Trash2 size={14} className="sort-glyph" />
          <span className="sidebar-label">Auto-clean</span>
          <span className={`autoclean-badge${autoCleanEnabled ? ' on' : ''}`}>
            {autoCleanEnabled ? `ON ${autoCleanDays}d` : 'OFF'}
          </span>
        </Entry>
      </div>
    </nav>
  );
}
