// Pure rules of the export dialog: the type grid, the check before calling, how a cancelled save
// dialog is recognised, and the toast after an export.
import { counted } from '../../lib/clips';

export const EXPORT_TYPES: ReadonlyArray<{ value: string; label: string }> = [
  { value: 'text', label: 'Text' },
  { value: 'code', label: 'Code' },
  { value: 'sql', label: 'SQL' },
  { value: 'json', label: 'JSON' },
  { value: 'url', label: 'URLs' },
  { value: 'cmd', label: 'Commands' },
];

export interface ExportResultLike {
  exported?: number;
  secrets_count?: number;
  bundle_path?: string;
  secrets_path?: string;
}

export function validateExport(chosen: ReadonlySet<string>, includeSecrets: boolean): string | null {
  return chosen.size === 0 && !includeSecrets ? 'Select at least one type to export.' : null;
}

/** The back end answers a cancelled save dialog with an empty result. */
export function isCancelledExport(result: ExportResultLike | null | undefined): boolean {
  return !result || (!result.bundle_path && !result.exported && !result.secrets_count);
}

export function exportToast(result: ExportResultLike): string {
  const secrets = result.secrets_count ?? 0;
  const base = `Exported ${counted(result.exported ?? 0, 'clip')}`;
  return secrets > 0 ? `${base} + ${counted(secrets, 'secret')}` : base;
}

/** The chosen types in the grid's order. */
export function chosenTypeList(chosen: ReadonlySet<string>): string[] {
  return EXPORT_TYPES.map((t) => t.value).filter((t) => chosen.has(t));
}
