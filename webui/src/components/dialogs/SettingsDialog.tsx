// File, "Settings…": the program's own settings. Start at login is read back from the system
// each time the dialog opens and after each change, so the box shows what the next login will
// do, whoever changed it last.
import { useEffect, useState } from 'react';
import { service } from '../../bridge';
import { errorText } from '../../lib/errorText';
import { Modal } from '../frame/Modal';
import { ErrorBox } from './ErrorBox';
import './dialogs.css';

export function SettingsDialog({ onClose }: { onClose: () => void }) {
  // null until the system has answered (or when it could not).
  const [startAtLogin, setStartAtLogin] = useState<boolean | null>(null);
  const [busy, setBusy] = useState(true);
  const [error, setError] = useState('');

  const readBack = async (): Promise<void> => {
    if (!service) throw new Error('not ready');
    setStartAtLogin(await service.GetStartAtLogin());
  };

  useEffect(() => {
    readBack()
      .catch((failure: unknown) => setError(errorText(failure)))
      .finally(() => setBusy(false));
  }, []);

  const change = async (enabled: boolean): Promise<void> => {
    setBusy(true);
    setError('');
    try {
      if (!service) throw new Error('not ready');
      await service.SetStartAtLogin(enabled);
    } catch (failure) {
      setError(errorText(failure));
    }
    try {
      await readBack();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal title="Settings" maxWidth={420} onClose={onClose}>
      <label className="dialog-check">
        <input
          type="checkbox"
          checked={startAtLogin === true}
          disabled={busy || startAtLogin === null}
          onChange={(e) => void change(e.target.checked)}
        />
        Start Brindlemoor when I log in
      </label>
      <div className="dialog-hint">It starts in the background: the tray icon and capture, with the window hidden.</div>
      <ErrorBox text={error} />
      <div className="dialog-buttons">
        <button type="button" className="btn-primary" onClick={onClose}>
          Close
        </button>
      </div>
    </Modal>
  );
}
