// File, "Export": choose the content types and whether secrets go to a separate plain-text file,
// then the program asks where to save the bundle (in a browser, the bundles are downloaded). A
// cancelled save dialog leaves this one open.
import { useEffect, useState } from 'react';
import { errorText } from '../../lib/errorText';
import { appStore } from '../../store';
import { Modal } from '../frame/Modal';
import { BundleProgressBar } from './BundleProgressBar';
import { ErrorBox } from './ErrorBox';
import { chosenTypeList, EXPORT_TYPES, exportToast, isCancelledExport, validateExport } from './exportLogic';
import './dialogs.css';

export function ExportDialog({ onClose }: { onClose: () => void }) {
  const [chosen, setChosen] = useState<Set<string>>(() => new Set(EXPORT_TYPES.map((t) => t.value)));
  const [includeSecrets, setIncludeSecrets] = useState(false);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState('');
  useEffect(() => void appStore.getState().loadPageHost(), []);

  const toggle = (type: string): void => {
    const next = new Set(chosen);
    if (next.has(type)) next.delete(type);
    else next.add(type);
    setChosen(next);
  };

  const exportClips = async (): Promise<void> => {
    const invalid = validateExport(chosen, includeSecrets);
    if (invalid) {
      setError(invalid);
      return;
    }
    setRunning(true);
    setError('');
    appStore.getState().clearBundleProgress();
    try {
      const result = await appStore.getState().exportBundles(chosenTypeList(chosen), includeSecrets);
      if (isCancelledExport(result)) return;
      appStore.getState().showToast(exportToast(result!));
      onClose();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setRunning(false);
      appStore.getState().clearBundleProgress();
    }
  };

  return (
    <Modal title="Export Clips" maxWidth={420} onClose={onClose}>
      <div className="dialog-heading">Content types</div>
      <div className="export-grid">
        {EXPORT_TYPES.map((t) => (
          <label key={t.value} className="dialog-check">
            <input type="checkbox" checked={chosen.has(t.value)} onChange={() => toggle(t.value)} />
            {t.label}
          </label>
        ))}
      </div>
      <hr className="dialog-rule" />
      <label className="dialog-check">
        <input type="checkbox" className="secrets-check" checked={includeSecrets} onChange={(e) => setIncludeSecrets(e.target.checked)} />
        Export secrets (separate file)
      </label>
      {includeSecrets && (
        <div className="dialog-notice">
          ⚠ A separate <b>.secrets.clipbundle</b> file will be created containing your secrets as <b>plain text</b>. Transfer it
          securely and delete it after import on the destination device.
        </div>
      )}
      {running && <BundleProgressBar operation="export" />}
      <ErrorBox text={error} />
      <div className="dialog-buttons">
        <button type="button" className="btn-secondary" disabled={running} onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="btn-primary" disabled={running} onClick={() => void exportClips()}>
          {running ? 'Exporting…' : 'Export'}
        </button>
      </div>
    </Modal>
  );
}
