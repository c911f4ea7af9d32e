// The four menus of the title bar. At most one drop-down is open; a press anywhere outside the
// menu bar, or Escape, closes it. From the keyboard the bar is one stop of the tab order: the
// left and right arrows move between the menus, down (or Enter, Space) opens one, and up and
// down move through its items.
import { Check } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { bridge } from '../../bridge';
import { useEscapeToClose } from '../../keyboard/escapeLayers';
import { useStore } from '../../store';

type MenuName = 'File' | 'Edit' | 'View' | 'Help';

function MenuItem(props: { onClick: () => void; checked?: boolean; children: ReactNode }) {
  return (
    <button
      type="button"
      role={props.checked === undefined ? 'menuitem' : 'menuitemcheckbox'}
      aria-checked={props.checked}
      tabIndex={-1}
      className="menu-item"
      onClick={props.onClick}
    >
      {props.checked !== undefined && <span className="menu-check">{props.checked && <Check size={12} />}</span>}
      {props.children}
    </button>
  );
}

const NAMES: MenuName[] = ['File', 'Edit', 'View', 'Help'];

/** The next index of a ring of `count` places, `step` places on. */
const around = (index: number, step: number, count: number): number => (index + step + count) % count;

export function MenuBar(props: { onOpenImport: () => void; onOpenExport: () => void; onOpenSettings: () => void }) {
  const [open, setOpen] = useState<MenuName | null>(null);
  // The one title in the tab order (a menu bar is one stop; the arrows move within it).
  const [current, setCurrent] = useState(0);
  const barRef = useRef<HTMLDivElement>(null);
  const titles = useRef<(HTMLButtonElement | null)[]>([]);
  const dropdown = useRef<HTMLDivElement>(null);
  // Which item to focus once a menu opened from the keyboard has rendered.
  const focusOnOpen = useRef<'first' | 'last' | null>(null);
  const showSidebar = useStore((s) => s.showSidebar);
  const showDetailPanel = useStore((s) => s.showDetailPanel);
  const toggleSidebar = useStore((s) => s.toggleSidebar);
  const toggleDetailPanel = useStore((s) => s.toggleDetailPanel);
  const setCreatingNewClip = useStore((s) => s.setCreatingNewClip);

  const close = (): void => {
    // Focus inside the closing menu goes back to its title rather than to nowhere.
    if (dropdown.current?.contains(document.activeElement)) titles.current[current]?.focus();
    setOpen(null);
  };
  useEscapeToClose(close, open !== null);

  useEffect(() => {
    if (!open) return undefined;
    const closeOutside = (event: MouseEvent): void => {
      if (!barRef.current?.contains(event.target as Node)) setOpen(null);
    };
    document.addEventListener('mousedown', closeOutside);
    return () => document.removeEventListener('mousedown', closeOutside);
  }, [open]);

  useEffect(() => {
    const which = focusOnOpen.current;
    if (!open || !which || !dropdown.current) return;
    focusOnOpen.current = null;
    const items = menuItems();
    items[which === 'first' ? 0 : items.length - 1]?.focus();
  }, [open]);

  const menuItems = (): HTMLElement[] => [...(dropdown.current?.querySelectorAll<HTMLElement>('[role^="menuitem"]') ?? [])];

  const openFromKeys = (index: number, which: 'first' | 'last'): void => {
    setCurrent(index);
    titles.current[index]?.focus();
    focusOnOpen.current = which;
    setOpen(NAMES[index]);
  };

  const onTitleKeyDown = (event: KeyboardEvent<HTMLButtonElement>, index: number): void => {
    const step = event.key === 'ArrowRight' ? 1 : event.key === 'ArrowLeft' ? -1 : 0;
    if (step !== 0) {
      event.preventDefault();
      const next = around(index, step, NAMES.length);
      if (open) openFromKeys(next, 'first');
      else {
        setCurrent(next);
        titles.current[next]?.focus();
      }
    } else if (event.key === 'ArrowDown' || event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      openFromKeys(index, 'first');
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      openFromKeys(index, 'last');
    }
  };

  const onMenuKeyDown = (event: KeyboardEvent<HTMLDivElement>): void => {
    const items = menuItems();
    const at = items.indexOf(document.activeElement as HTMLElement);
    const moves: Record<string, () => void> = {
      ArrowDown: () => items[around(at, 1, items.length)]?.focus(),
      ArrowUp: () => items[around(at < 0 ? 0 : at, -1, items.length)]?.focus(),
      Home: () => items[0]?.focus(),
      End: () => items.at(-1)?.focus(),
      ArrowRight: () => openFromKeys(around(current, 1, NAMES.length), 'first'),
      ArrowLeft: () => openFromKeys(around(current, -1, NAMES.length), 'first'),
    };
    if (event.key === 'Tab') setOpen(null);
    const move = moves[event.key];
    if (!move) return;
    event.preventDefault();
    move();
  };

  const choose = (action: () => void) => () => {
    action();
    close();
  };

  const items: Record<MenuName, ReactNode> = {
    File: (
      <>
        <MenuItem onClick={choose(props.onOpenImport)}>Import</MenuItem>
        <MenuItem onClick={choose(props.onOpenExport)}>Export</MenuItem>
        <MenuItem onClick={choose(props.onOpenSettings)}>Settings…</MenuItem>
      </>
    ),
    Edit: <MenuItem onClick={choose(() => setCreatingNewClip(true))}>New Clip</MenuItem>,
    // These two stay open so that both columns can be switched in one visit.
    View: (
      <>
        <MenuItem checked={showSidebar} onClick={toggleSidebar}>
          Show Left Sidebar
        </MenuItem>
        <MenuItem checked={showDetailPanel} onClick={toggleDetailPanel}>
          Show Right Sidebar
        </MenuItem>
      </>
    ),
    Help: <MenuItem onClick={choose(() => bridge.runtime?.EventsEmit('open-manual'))}>User Manual</MenuItem>,
  };

  return (
    <div className="menubar" ref={barRef} role="menubar" aria-label="Menus">
      {NAMES.map((name, index) => (
        <div className="menu" key={name} role="none">
          <button
            type="button"
            ref={(element) => {
              titles.current[index] = element;
            }}
            role="menuitem"
            tabIndex={index === current ? 0 : -1}
            className={`menu-title${open === name ? ' open' : ''}`}
            aria-haspopup="menu"
            aria-expanded={open === name}
            onClick={() => {
              setCurrent(index);
              setOpen(open === name ? null : name);
            }}
            onKeyDown={(event) => onTitleKeyDown(event, index)}
          >
            {name}
          </button>
          {open === name && (
            <div className="menu-dropdown" role="menu" aria-label={name} ref={dropdown} onKeyDown={onMenuKeyDown}>
              {items[name]}
            </div>
          )}
        </div>
      ))}
    </div>
  );
}
