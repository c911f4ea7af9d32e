// The status footer: fixed status texts, the vault counts and the program's version.
import { Activity, Clock, HardDrive, Shield } from 'lucide-react';
import { useStore } from '../../store';

export function Footer() {
  const total = useStore((s) => s.vaultStats.total ?? 0);
  const secret = useStore((s) => s.vaultStats.secret ?? 0);
  const appVersion = useStore((s) => s.appVersion);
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
      <span className="footer-divider" />
      <span className="footer-item">
        <Clock size={11} />
        Last synced: Just now
      </span>
      <span className="footer-version">Brindlemoor v{appVersion || '...'}</span>
    </footer>
  );
}
