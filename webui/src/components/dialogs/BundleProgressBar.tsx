// How far a large import or export has come while it runs. The back end reports only operations
// of more than a few hundred entries, so a small one finishes without showing a bar.
import { useStore } from '../../store';

const COUNT = new Intl.NumberFormat('en-US');

export function BundleProgressBar({ operation }: { operation: 'import' | 'export' }) {
  const progress = useStore((s) => s.bundleProgress);
  if (!progress || progress.operation !== operation) return null;
  const { done, total } = progress;
  const verb = operation === 'import' ? 'Imported' : 'Exported';
  return (
    <div className="bundle-progress">
      <div className="bundle-progress-track" role="progressbar" aria-valuemin={0} aria-valuemax={total} aria-valuenow={done}>
        <div className="bundle-progress-fill" style={{ width: `${(done / total) * 100}%` }} />
      </div>
      <div className="bundle-progress-text">
        {verb} {COUNT.format(done)} of {COUNT.format(total)}
      </div>
    </div>
  );
}
