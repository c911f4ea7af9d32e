// File, "Import": the program asks for a bundle file (in a browser, the page's file chooser picks
// it and it is uploaded), the dialog shows what it holds, and the user confirms. Every step keeps
// the dialog open with the back end's message when it fails.
import { useEffect, useRef, useState, type ChangeEvent } from 'react';
import { service, type Service } from '../../bridge';
import { errorText } from '../../lib/errorText';
import type { ExportBundle } from '../../lib/records';
import { appStore, useStore } from '../../store';
import { Modal } from '../frame/Modal';
import { BundleProgressBar } from './BundleProgressBar';
import { ErrorBox } from './ErrorBox';
import { entriesFound, fileNameOf, importToast, SECRETS_FORMAT, typeCounts } from './importLogic';
import './dialogs.css';

function requireService(): Service {
  if (!service) throw new Error('not ready');
  return service;
}

/** A file chosen for import: the path the program reads it from, and the name the user knows it by. */
interface ChosenFile {
  path: string;
  name: string;
}

export function ImportDialog({ onClose }: { onClose: () => void }) {
  const pageHost = useStore((s) => s.pageHost);
  const [chosen, setChosen] = useState<ChosenFile | null>(null);
  const [preview, setPreview] = useState<ExportBundle | null>(null);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState('');
  const fileInput = useRef<HTMLInputElement>(null);
  // The upload the program keeps for this dialog (browser only): it goes when another file is
  // chosen or the dialog closes without importing it.
  const heldUpload = useRef('');

  const dropHeldUpload = (): void => {
    if (heldUpload.current) appStore.getState().discardImport(heldUpload.current);
    heldUpload.current = '';
  };
  useEffect(() => {
    void appStore.getState().loadPageHost();
    return dropHeldUpload;
  }, []);

  // Selecting: `choose` gives the file (null when the user cancelled), which is then previewed.
  const select = async (choose: () => Promise<ChosenFile | null>, uploaded: boolean): Promise<void> => {
    setError('');
    setPreview(null);
    setChosen(null);
    setRunning(true);
    dropHeldUpload();
    try {
      const file = await choose();
      if (!file) return;
      if (uploaded) heldUpload.current = file.path;
      const bundle = await requireService().PreviewImport(file.path);
      setChosen(file);
      setPreview(bundle);
    } catch (failure) {
      heldUpload.current = ''; // a failed preview has removed the upload
      setError(errorText(failure));
    } finally {
      setRunning(false);
    }
  };

  const pick = async (): Promise<void> => {
    const host = pageHost ?? (await appStore.getState().loadPageHost());
    if (host === 'browser') {
      fileInput.current?.click();
      return;
    }
    await select(async () => {
      const path = await requireService().PickImportFile();
      return path ? { path, name: fileNameOf(path) } : null;
    }, false);
  };

  const upload = (event: ChangeEvent<HTMLInputElement>): void => {
    const file = event.target.files?.[0];
    event.target.value = ''; // choosing the same file again is a new choice
    if (!file) return;
    void select(async () => ({ path: await appStore.getState().uploadImportFile(file), name: file.name }), true);
  };

  const confirm = async (): Promise<void> => {
    setRunning(true);
    setError('');
    appStore.getState().clearBundleProgress();
    try {
      const result = await requireService().ConfirmImport(chosen?.path ?? '');
      if (result?.errors?.length) console.error('Entries that failed to import:', result.errors);
      appStore.getState().showToast(importToast(result ?? {}));
      onClose();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      heldUpload.current = ''; // the program has read and removed it
      setRunning(false);
      appStore.getState().clearBundleProgress();
    }
  };

  return (
    <Modal title="Import Clips" maxWidth={420} onClose={onClose}>
      <button type="button" className="btn-secondary import-pick" disabled={running} onClick={() => void pick()}>
        {running && !preview ? 'Opening…' : 'Select .clipbundle file'}
      </button>
      {pageHost !== 'window' && <input ref={fileInput} type="file" accept=".clipbundle" hidden onChange={upload} />}
      {chosen && <div className="import-file">📦 {chosen.name}</div>}
      {preview && (
        <div className="import-summary">
          <div className="import-found">{entriesFound(preview.entry_count)}</div>
          <div className="import-types">{typeCounts(preview.entries)}</div>
        </div>
      )}
      {preview?.format === SECRETS_FORMAT && (
        <div className="dialog-notice">
          🔒 <b>Secrets bundle</b> — secrets will be encrypted with this device&apos;s key on import.
        </div>
      )}
      {running && preview && <BundleProgressBar operation="import" />}
      <ErrorBox text={error} />
      <div className="dialog-buttons">
        {preview && (
          <button type="button" className="btn-secondary" disabled={running} onClick={() => void pick()}>
            Change file
          </button>
        )}
        <button type="button" className="btn-secondary" disabled={running} onClick={onClose}>
          Cancel
        </button>
        {preview && (
          <button type="button" className="btn-primary" disabled={running} onClick={() => void confirm()}>
            {running ? 'Importing…' : `Import ${preview.entry_count} entries`}
          </button>
        )}
      </div>
    </Modal>
  );
}
