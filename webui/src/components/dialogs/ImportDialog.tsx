// File, "Import": the program asks for a bundle file, the dialog shows what it holds, and the
// user confirms. Every step keeps the dialog open with the back end's message when it fails.
import { useState } from 'react';
import { service, type Service } from '../../bridge';
import { errorText } from '../../lib/errorText';
import type { ExportBundle } from '../../lib/records';
import { appStore } from '../../store';
import { Modal } from '../frame/Modal';
import { BundleProgressBar } from './BundleProgressBar';
import { ErrorBox } from './ErrorBox';
import { entriesFound, fileNameOf, importToast, SECRETS_FORMAT, typeCounts } from './importLogic';
import './dialogs.css';

function requireService(): Service {
  if (!service) throw new Error('not ready');
  return service;
}

export function ImportDialog({ onClose }: { onClose: () => void }) {
  const [path, setPath] = useState('');
  const [preview, setPreview] = useState<ExportBundle | null>(null);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState('');

  const pick = async (): Promise<void> => {
    setError('');
    setPreview(null);
    setPath('');
    setRunning(true);
    try {
      const chosen = await requireService().PickImportFile();
      if (!chosen) return;
      const bundle = await requireService().PreviewImport(chosen);
      setPath(chosen);
      setPreview(bundle);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setRunning(false);
    }
  };

  const confirm = async (): Promise<void> => {
    setRunning(true);
    setError('');
    appStore.getState().clearBundleProgress();
    try {
      const result = await requireService().ConfirmImport(path);
      if (result?.errors?.length) console.error('Entries that failed to import:', result.errors);
      appStore.getState().showToast(importToast(result ?? {}));
      onClose();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setRunning(false);
      appStore.getState().clearBundleProgress();
    }
  };

  return (
    <Modal title="Import Clips" maxWidth={420} onClose={onClose}>
      <button type="button" className="btn-secondary import-pick" disabled={running} onClick={() => void pick()}>
        {running && !preview ? 'Opening…' : 'Select .clipbundle file'}
      </button>
      {path && <div className="import-file">📦 {fileNameOf(path)}</div>}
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
