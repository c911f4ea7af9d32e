// Loads what the panel shows of one clip record: the picture of an image, the full text of the
// text kinds and secrets. A reload that brings the same clip unchanged downloads nothing again:
// the content is fetched once per clip and again only when its type or preview changed.
import { useEffect, useState } from 'react';
import { service } from '../../bridge';
import type { ClipRecord } from '../../lib/records';
import { loadsText } from './detailLogic';

export interface ClipContent {
  imageUrl: string | null;
  /** The full text once loaded (an empty text counts as loaded), null before. */
  text: string | null;
  setText(text: string): void;
}

export function useClipContent(clip: ClipRecord): ClipContent {
  const [imageUrl, setImageUrl] = useState<string | null>(null);
  const [text, setText] = useState<string | null>(null);

  useEffect(() => {
    if (!service) return;
    // A reply that arrives after the panel moved on to another record is dropped.
    let current = true;
    if (clip.type === 'image') {
      service.GetImageDataURL(clip.id).then(
        (url) => current && setImageUrl(url),
        (error: unknown) => console.error('Failed loading image:', error),
      );
    } else if (loadsText(clip.type)) {
      service.GetEntryContent(clip.id).then(
        (content) => current && setText(content ?? ''),
        (error: unknown) => console.error('Failed loading text content:', error),
      );
    }
    return () => {
      current = false;
    };
  }, [clip.id, clip.type, clip.prev]);

  return { imageUrl, text, setText };
}
