// The right-hand column: the selected clip's type, pin state and title, its full content (text
// highlighted, secrets and codes masked, images as a picture), its paste count and the actions
// on it. What is local to the panel (the loaded content, an open editor and its text) belongs to
// the clip, not to one record of it: a list reload that brings the same clip again keeps it all,
// and an editor stays open while the clip is edited elsewhere or even deleted.
import { BarChart2, CornerDownLeft, Lock, Pen, Pin, ShieldAlert, Trash2 } from 'lucide-react';
import { Suspense, useState } from 'react';
import { capitalisedType, displayTitle } from '../../lib/clips';
import type { ClipRecord } from '../../lib/records';
import { tagStyleFor } from '../../lib/tagStyle';
import { appStore, useStore } from '../../store';
import { TypeIcon } from '../frame/TypeIcon';
import { CodeViewPart } from '../../lazyParts';
import { ContentEditor } from './ContentEditor';
import { bodyKind, canEditContent } from './detailLogic';
import { ImagePreview } from './ImagePreview';
import { InlineTitle } from './InlineTitle';
import { MfaCountdown } from './MfaCountdown';
import { useClipContent } from './useClipContent';
import './detail.css';

const CodeView = CodeViewPart.Component;
const LOADING = <div className="detail-loading">Loading...</div>;

export function DetailPanel() {
  const clip = useStore((s) => s.clips.find((c) => c.id === s.selectedId));
  if (!clip) return <aside className="detail-panel" aria-label="Clip details" />;
  return <ClipDetail key={clip.id} clip={clip} />;
}

function ClipDetail({ clip }: { clip: ClipRecord }) {
  const tags = useStore((s) => s.tags);
  const lightCode = useStore((s) => s.theme === 'light');
  const content = useClipContent(clip);
  const [editorOpen, setEditorOpen] = useState(false);
  const actions = appStore.getState();
  const name = displayTitle(clip);
  const style = tagStyleFor(clip.type, tags);
  const kind = bodyKind(clip.type, editorOpen);

  const remove = (): void => void actions.deleteClip(clip.id, name);
  const closeEditor = (savedText: string | null): void => {
    if (savedText !== null) content.setText(savedText);
    setEditorOpen(false);
  };

  return (
    <aside className="detail-panel" aria-label="Clip details">
      <header className="detail-header">
        <div className="detail-badges">
          <span className="detail-type-badge" style={{ background: style.background, color: style.color }}>
            {style.label.toUpperCase()}
          </span>
          {clip.pinned && (
            <span className="detail-pinned">
              <Pin size={10} fill="currentColor" /> Pinned
            </span>
          )}
        </div>
        <InlineTitle clip={clip} name={name} onSave={(text) => actions.renameClip(clip.id, text)} />
      </header>

      <div className="detail-body">
        {kind === 'editor' && <ContentEditor clip={clip} text={content.text ?? ''} onClose={closeEditor} />}
        {kind === 'secret' && (
          <>
            <div className="detail-section-label">Preview</div>
            <div className="detail-masked">
              <Lock size={13} color="var(--sec)" /> <span className="mono">********</span>
            </div>
            <p className="detail-note">Encrypted in OS keychain. Content only released on Paste.</p>
          </>
        )}
        {kind === 'mfa' && (
          <>
            <div className="detail-section-label">OTP Code</div>
            <div className="detail-masked mfa">
              <ShieldAlert size={13} /> <span className="mono">*** ***</span>
            </div>
            <MfaCountdown time={clip.time} />
          </>
        )}
        {kind === 'image' && <ImagePreview clip={clip} imageUrl={content.imageUrl} />}
        {kind === 'text' && (
          <>
            <div className="detail-section-label">Full content</div>
            {content.text ? (
              // The code view's chunk is loaded beside the first list call; should the text come
              // first, the panel says "Loading..." a moment longer, as while the text loads.
              <Suspense fallback={LOADING}>
                <CodeView text={content.text} type={clip.type} light={lightCode} />
              </Suspense>
            ) : (
              LOADING
            )}
          </>
        )}
        {!editorOpen && (
          <div className="detail-uses">
            <BarChart2 size={11} /> Pasted: <b>{clip.uses}</b> {clip.uses === 1 ? 'time' : 'times'}
          </div>
        )}
      </div>

      <footer className="detail-footer">
        {canEditContent(clip.type, editorOpen, content.text) && (
          <button type="button" className="btn-secondary detail-wide" onClick={() => setEditorOpen(true)}>
            <Pen size={12} /> Edit Content
          </button>
        )}
        <button type="button" className="btn-primary" onClick={() => void actions.pasteClip(clip.id)}>
          <CornerDownLeft size={13} /> Use for Paste
        </button>
        <div className="detail-footer-row">
          {clip.type !== 'image' && <SecretButton clip={clip} />}
          <button type="button" className="btn-secondary detail-delete" onClick={remove}>
            <Trash2 size={12} /> Delete
          </button>
        </div>
      </footer>
    </aside>
  );
}

function SecretButton({ clip }: { clip: ClipRecord }) {
  const tags = useStore((s) => s.tags);
  const toggle = (): void => void appStore.getState().toggleSecretLock(clip.id);
  if (clip.type === 'secret') {
    const original = clip.originalType || 'text';
    return (
      <button type="button" className="btn-secondary detail-unlock" onClick={toggle}>
        <TypeIcon icon={tagStyleFor(original, tags).icon} size={12} /> {capitalisedType(clip.originalType)}
      </button>
    );
  }
  return (
    <button type="button" className="btn-secondary" onClick={toggle}>
      <Lock size={12} /> Secret
    </button>
  );
}
