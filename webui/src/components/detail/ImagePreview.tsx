// An image clip's picture, scaled to fit, and its "Export PNG" button, which saves the picture
// through the page's own download mechanism.
import { Download, Image as ImageGlyph } from 'lucide-react';
import { service } from '../../bridge';
import type { ClipRecord } from '../../lib/records';
import { saveFile } from '../../lib/saveFile';
import { appStore } from '../../store';
import { defaultImageName, pngFileName } from './detailLogic';

export function ImagePreview(props: { clip: ClipRecord; imageUrl: string | null }) {
  const { clip, imageUrl } = props;
  const exportPng = (): void => {
    if (!imageUrl) return;
    saveFile(imageUrl, pngFileName(clip));
    appStore.getState().showToast('↓ Image downloaded');
  };
  let picture;
  if (imageUrl) picture = <img className="detail-image" src={imageUrl} alt={clip.title || defaultImageName(clip.id)} />;
  else if (!service) picture = <div className="detail-image-grey" />;
  else {
    picture = (
      <div className="detail-image-loading">
        <ImageGlyph size={24} />
        <span>{clip.title || defaultImageName(clip.id)}</span>
        <span>Loading...</span>
      </div>
    );
  }
  return (
    <>
      <div className="detail-section-label">Preview</div>
      <div className="detail-image-box">{picture}</div>
      <button type="button" className="btn-secondary detail-export-png" onClick={exportPng}>
        <Download size={13} /> Export PNG
      </button>
    </>
  );
}
