// The status footer: fixed status texts, the vault counts, a notice when the keyring was locked
// at start (secret clips cannot be used then), the progress of a large vault's one-time index
// build, and the program's version.
import { Activity, Clock, DatabaseZap, HardDrive, Lock, Shield } from 'lucide-react';
import { useStore } from '../../store';

export function Footer() {
  const total = useStore((s) => s.vaultStats.total ?? 0);
  const secret = useStore((s) => s.vaultStats.secret ?? 0);
  const appVersion = useStore((s) => s.appVersion);
  const secretsLocked = useStore((s) => s.secretModeUnavailable !== null);
  const indexing = useStore((s) => s.indexingPercent);
  return (
    <footer className="footer">
      <span className="footer-item online">
        <Activity size={11} />
        System Online
      </span>
      <span className="footer-divider" />
      <span className="footer-item">
        <HardDrive size={11} />
        {total} items in Vault
      </span>
      <span className="footer-divider" />
      <span className="footer-item">
        <Shield size={11} />
        {secret} Encrypted
      </span>
      {secretsLocked && (
        <>
          <span className="footer-divider" />
          <span className="footer-item warning" title="Unlock the desktop keyring and restart Brindlemoor to use secret clips">
            <Lock size={11} />
            Keyring locked
          </span>
        </>
      )}
      {indexing !== null && (
        <>
          <span className="footer-divider" />
          <span className="footer-item" role="status" title="Building the vault's search index once: lists and searches are slower until it is done">
            <DatabaseZap size={11} />
            Indexing {indexing}%
          </span>
        </>
      )}
      <span className="footer-divider" />
      <span className="footer-item">
        <Clock size={11} />
        Last synced: Just now
      </span>
      <span className="footer-version">Brindlemoor v{appVersion || '...'}</span>
    </footer>
  );
}
