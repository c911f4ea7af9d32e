// The root component: applies the theme and lays out the window (the bridge is started by
// main.tsx, before the first render): title bar,
// body (sidebar, list, detail panel, or the new-clip form) and footer, with the toast, the
// auto-clean popover and the dialogs floating above.
import { Suspense, useEffect, useState } from 'react';
import { bridge } from './bridge';
import { ClipList } from './components/list/ClipList';
import { DetailPanel } from './components/detail/DetailPanel';
import { Footer } from './components/frame/Footer';
import { ResizeHandle } from './components/frame/ResizeHandle';
import { Sidebar } from './components/frame/Sidebar';
import { TitleBar } from './components/frame/TitleBar';
import { Toast } from './components/frame/Toast';
import { useKeyboardNavigation } from './keyboard/useKeyboardNavigation';
import { useFollowToday } from './lib/useFollowToday';
import { useThemeController } from './lib/themeController';
import {
  AutoCleanPopoverPart,
  ExportDialogPart,
  ImportDialogPart,
  NewClipFormPart,
  preloadLaterParts,
  SettingsDialogPart,
  UserGuidePart,
} from './lazyParts';
import { useStore } from './store';

type Dialog = 'guide' | 'export' | 'import' | 'settings' | null;

const AutoCleanPopover = AutoCleanPopoverPart.Component;
const ExportDialog = ExportDialogPart.Component;
const ImportDialog = ImportDialogPart.Component;
const NewClipForm = NewClipFormPart.Component;
const SettingsDialog = SettingsDialogPart.Component;
const UserGuide = UserGuidePart.Component;

export function App() {
  useThemeController();
  useKeyboardNavigation();
  useFollowToday();
  const [dialog, setDialog] = useState<Dialog>(null);
  const [autoCleanOpen, setAutoCleanOpen] = useState(false);
  const creatingNewClip = useStore((s) => s.creatingNewClip);
  const showSidebar = useStore((s) => s.showSidebar);
  const showDetailPanel = useStore((s) => s.showDetailPanel);
  const sidebarWidth = useStore((s) => s.sidebarWidth);
  const detailWidth = useStore((s) => s.detailWidth);
  const setSidebarWidth = useStore((s) => s.setSidebarWidth);
  const setDetailWidth = useStore((s) => s.setDetailWidth);

  useEffect(() => bridge.runtime?.EventsOn('open-manual', () => setDialog('guide')), []);

  useEffect(() => preloadLaterParts(), []);

  const closeDialog = (): void => setDialog(null);

  return (
    <div className="app">
      <TitleBar
        onOpenImport={() => setDialog('import')}
        onOpenExport={() => setDialog('export')}
        onOpenSettings={() => setDialog('settings')}
      />
      <div className="body">
        {showSidebar && (
          <>
            <Sidebar autoCleanOpen={autoCleanOpen} onToggleAutoClean={() => setAutoCleanOpen(!autoCleanOpen)} />
            <ResizeHandle label="Resize sidebar" width={sidebarWidth} direction={1} onResize={setSidebarWidth} />
            {autoCleanOpen && (
              <div className="autoclean-anchor" style={{ left: sidebarWidth + 6 }}>
                <Suspense fallback={null}>
                  <AutoCleanPopover onClose={() => setAutoCleanOpen(false)} />
                </Suspense>
              </div>
            )}
          </>
        )}
        {creatingNewClip ? (
          <Suspense fallback={null}>
            <NewClipForm />
          </Suspense>
        ) : (
          <>
            <ClipList />
            {showDetailPanel && (
              <>
                <ResizeHandle label="Resize detail panel" width={detailWidth} direction={-1} onResize={setDetailWidth} />
                <div className="detail-column" style={{ width: detailWidth }}>
                  <DetailPanel />
                </div>
              </>
            )}
          </>
        )}
      </div>
      <Footer />
      <Toast />
      <Suspense fallback={null}>
        {dialog === 'guide' && <UserGuide onClose={closeDialog} />}
        {dialog === 'export' && <ExportDialog onClose={closeDialog} />}
        {dialog === 'import' && <ImportDialog onClose={closeDialog} />}
        {dialog === 'settings' && <SettingsDialog onClose={closeDialog} />}
      </Suspense>
    </div>
  );
}
