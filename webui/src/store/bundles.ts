// How the export and import dialogs move bundles: through the program's native dialogs in its
// window, as downloads and uploads for a page in a browser, which has no such dialogs.
import type { BridgeService, Transfers } from '../bridge';
import type { ExportResult, PageHost } from '../lib/records';

/**
 * Exports the chosen types. In the window the program asks where to save (a cancelled dialog
 * answers an empty result). In a browser the program writes the files and each one is
 * downloaded, all of them even when one fails (the program keeps a file until it is fetched);
 * the result then names the files as they were saved, where the window's names the paths.
 */
export async function exportBundles(
  service: BridgeService,
  transfers: Transfers | null,
  host: PageHost,
  types: string[],
  includeSecrets: boolean,
): Promise<ExportResult | null> {
  if (host === 'window') return service.ExportClips(types, includeSecrets);
  if (!transfers) throw new Error('not ready');
  const made = await service.ExportForDownload(types, includeSecrets);
  let failure: unknown = null;
  for (const file of made.files) {
    try {
      await transfers.download(file);
    } catch (error) {
      failure ??= error;
    }
  }
  if (failure !== null) throw failure;
  return {
    exported: made.exported,
    secrets_count: made.secrets_count,
    bundle_path: made.files[0]?.name ?? '',
    secrets_path: made.files[1]?.name ?? '',
  };
}
