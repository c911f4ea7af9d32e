// The four menus of the title bar. At most one drop-down is open; a press anywhere outside the
// menu bar closes it.
import { Check } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { bridge } from '../../bridge';
import { useStore } from '../../store';

type MenuName = 'File' | 'Edit' | 'View' | 'Help';

function MenuItem(props: { onClick: () => void; checked?: boolean; children: ReactNode }) {
  return (
    <button
      type="button"
      role={props.checked === undefined ? 'menuitem' : 'menuitemcheckbox'}
      aria-checked={props.checked}
      className="menu-item"
      onClick={props.onClick}
    >
      {props.checked !== undefined && <span className="menu-check">{props.checked && <Check size={12} />}</span>}
      {props.children}
    </button>
  );
}

export function MenuBar(props: { onOpenImport: () => void; onOpenExport: () => void; onOpenSettings: () => void }) {
  const [open, setOpen] = useState<MenuName | null>(null);
  const barRef = useRef<HTMLDivElement>(null);
  const showSidebar = useStore((s) => s.showSidebar);
  const showDetailPanel = useStore((s) => s.showDetailPanel);
  const toggleSidebar = useStore((s) => s.toggleSidebar);
  const toggleDetailPanel = useStore((s) => s.toggleDetailPanel);
  const setCreatingNewClip = useStore((s) => s.setCreatingNewClip);

  useEffect(() => {
    if (!open) return undefined;
    const closeOutside = (event: MouseEvent): void => {
      if (!barRef.current?.contains(event.target as Node)) setOpen(null);
    };
    document.addEventListener('mousedown', closeOutside);
    return () => document.removeEventListener('mousedown', closeOutside);
  }, [open]);

  const choose = (action: () => void) => () => {
    action();
    setOpen(null);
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
    <div className="menubar" ref={barRef} role="menubar">
      {(Object.keys(items) as MenuName[]).map((name) => (
        <div className="menu" key={name}>
          <button
            type="button"
            className={`menu-title${open === name ? ' open' : ''}`}
            aria-haspopup="menu"
            aria-expanded={open === name}
            onClick={() => setOpen(open === name ? null : name)}
          >
            {name}
          </button>
          {open === name && (
            <div className="menu-dropdown" role="menu" aria-label={name}>
              {items[name]}
            </div>
          )}
        </div>
      ))}
    </div>
  );
}
