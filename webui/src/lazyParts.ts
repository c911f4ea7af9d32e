// The parts of the page that its first paint does not need, each in a chunk of its own: the
// dialogs, the user guide, the new-clip form and the detail panel's code view with its
// highlighter. The first chunk holds the frame and the list; these follow once the page is up
// (`preloadLaterParts`), so that opening one later finds it already loaded.
import { lazy, type ComponentType } from 'react';
import { loadRowHighlighter } from './lib/rowHighlighter';

/** A component of a chunk loaded on first use. */
function later<Props extends object>(load: () => Promise<ComponentType<Props>>): {
  Component: ComponentType<Props>;
  load: () => Promise<unknown>;
} {
  return { Component: lazy(() => load().then((component) => ({ default: component }))), load };
}

export const ExportDialogPart = later(() => import('./components/dialogs/ExportDialog').then((m) => m.ExportDialog));
export const ImportDialogPart = later(() => import('./components/dialogs/ImportDialog').then((m) => m.ImportDialog));
export const SettingsDialogPart = later(() => import('./components/dialogs/SettingsDialog').then((m) => m.SettingsDialog));
export const AutoCleanPopoverPart = later(() => import('./components/dialogs/AutoCleanPopover').then((m) => m.AutoCleanPopover));
export const UserGuidePart = later(() => import('./components/frame/UserGuide').then((m) => m.UserGuide));
export const NewClipFormPart = later(() => import('./components/newclip/NewClipForm').then((m) => m.NewClipForm));
export const CodeViewPart = later(() => import('./components/detail/CodeView').then((m) => m.CodeView));

/**
 * Starts loading what the first paint needs beside its first list call: the highlighter of the
 * list's previews. (The detail panel's code view is fetched beside it by the page's head, and
 * run only when a text arrives for it, after the rows.)
 */
export function preloadFirstPaintParts(): void {
  void loadRowHighlighter();
}

/** Loads every other part once the page is idle. */
export function preloadLaterParts(): void {
  const parts = [ExportDialogPart, ImportDialogPart, SettingsDialogPart, AutoCleanPopoverPart, UserGuidePart, NewClipFormPart];
  const loadAll = (): void => parts.forEach((part) => void part.load());
  if (typeof requestIdleCallback === 'function') requestIdleCallback(loadAll, { timeout: 2000 });
  else setTimeout(loadAll, 500);
}
