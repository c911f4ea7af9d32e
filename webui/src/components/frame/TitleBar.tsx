// The window's own title bar: logo and name, the menus, the search field, the theme button and
// the window buttons. Its empty parts move the window.
import { Minus, Moon, Search, Square, Sun, X } from 'lucide-react';
import { useRef, type MouseEvent } from 'react';
import { bridge } from '../../bridge';
import { LISTENING_PULSE, usePulse } from '../../lib/pulse';
import { toggleTheme } from '../../lib/themeController';
import { useStore } from '../../store';
import { MenuBar } from './MenuBar';

export function TitleBar(props: { onOpenImport: () => void; onOpenExport: () => void; onOpenSettings: () => void }) {
  const searchQuery = useStore((s) => s.searchQuery);
  const setSearchQuery = useStore((s) => s.setSearchQuery);
  const theme = useStore((s) => s.theme);
  const runtime = bridge.runtime;
  const listeningDot = useRef<HTMLSpanElement>(null);
  usePulse(listeningDot, LISTENING_PULSE);

  // Only a press on the bar itself (not on its controls) starts a window move.
  const beginDrag = (event: MouseEvent<HTMLElement>): void => {
    if (event.button === 0 && event.target === event.currentTarget) runtime?.WindowBeginDrag();
  };

  return (
    <header className="titlebar" onMouseDown={beginDrag}>
      <div className="titlebar-brand">
        <img src="/logo.png" alt="Brindlemoor Logo" width={18} height={18} />
        <span>Brindlemoor</span>
      </div>
      <MenuBar onOpenImport={props.onOpenImport} onOpenExport={props.onOpenExport} onOpenSettings={props.onOpenSettings} />
      <div className="titlebar-space" onMouseDown={beginDrag} />
      <div className="titlebar-tools">
        <label className="search-field">
          <Search size={13} />
          <input
            type="text"
            aria-label="Search clips"
            placeholder="Search clips…"
            value={searchQuery}
            onChange={(e) => setSearchQuery(e.target.value)}
          />
        </label>
        <span className="titlebar-divider" />
        <span className="listening-pill">
          <span className="listening-dot" ref={listeningDot} />
          Listening
        </span>
        <button type="button" className="icon-button theme-button" title="Toggle theme" aria-label="Toggle theme" onClick={toggleTheme}>
          {theme === 'dark' ? <Sun size={15} /> : <Moon size={15} />}
        </button>
        <span className="titlebar-divider" />
        <button type="button" className="window-button" aria-label="Minimise" onClick={() => runtime?.WindowMinimise()}>
          <Minus size={14} />
        </button>
        <button type="button" className="window-button" aria-label="Maximise" onClick={() => runtime?.WindowToggleMaximise()}>
          <Square size={12} />
        </button>
        <button type="button" className="window-button close" aria-label="Close" onClick={() => runtime?.WindowHide()}>
          <X size={15} />
        </button>
      </div>
    </header>
  );
}
