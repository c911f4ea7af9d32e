// The new-clip form, shown in place of the list and the detail panel: content, optional title
// and type, saved through the store's createManualClip. The back end's validation messages
// ("title is too long", ...) are shown as they come.
import { Plus } from 'lucide-react';
import { useState } from 'react';
import { useEscapeToClose } from '../../keyboard/escapeLayers';
import { errorText } from '../../lib/errorText';
import { appStore } from '../../store';
import { LineNumberedEditor } from './LineNumberedEditor';
import { TITLE_MAX_BYTES, utf8Length } from '../../lib/byteLimit';
import { useByteLimitedInput } from '../../lib/useByteLimitedInput';
import { NEW_CLIP_TYPES, validateNewClip } from './newClipLogic';
import './newclip.css';

const close = (): void => appStore.getState().setCreatingNewClip(false);

export function NewClipForm() {
  const [content, setContent] = useState('');
  const [title, setTitle] = useState('');
  const [type, setType] = useState('text');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const titleLimit = useByteLimitedInput(TITLE_MAX_BYTES, '', setTitle);

  // Escape closes the form wherever the focus is, the title field included.
  useEscapeToClose(close);

  const save = async (): Promise<void> => {
    const invalid = validateNewClip(content);
    if (invalid) {
      setError(invalid);
      return;
    }
    setError('');
    setSaving(true);
    try {
      await appStore.getState().createManualClip(content.trim(), title.trim(), type);
      close();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setSaving(false);
    }
  };

  return (
    <section className="new-clip" aria-label="New Clip">
      <div className="new-clip-header">
        <Plus size={16} color="var(--brand)" />
        <span className="new-clip-heading">New Clip</span>
        <button type="button" className="icon-button new-clip-close" title="Cancel (Esc)" aria-label="Cancel (Esc)" onClick={close}>
          ✕
        </button>
      </div>
      <div className="new-clip-title-row">
        <input
          className="new-clip-title"
          aria-label="Title"
          aria-describedby="new-clip-title-bytes"
          placeholder="Title (optional)"
          value={title}
          {...titleLimit}
        />
        <span id="new-clip-title-bytes" className="new-clip-title-bytes" title="The title's size in bytes of UTF-8, as stored">
          {utf8Length(title)}/{TITLE_MAX_BYTES}
        </span>
      </div>
      <LineNumberedEditor value={content} onChange={setContent} placeholder="Paste or type your content here…" />
      {type === 'mfa' && <div className="new-clip-note">MFA clips expire automatically after 60 seconds.</div>}
      {error && (
        <div className="new-clip-error" role="alert">
          {error}
        </div>
      )}
      <div className="new-clip-buttons">
        <select aria-label="Type" value={type} onChange={(e) => setType(e.target.value)}>
          {NEW_CLIP_TYPES.map((t) => (
            <option key={t.value} value={t.value}>
              {t.label}
            </option>
          ))}
        </select>
        <span className="new-clip-space" />
        <button type="button" className="btn-secondary new-clip-cancel" disabled={saving} onClick={close}>
          Cancel
        </button>
        <button type="button" className="btn-primary new-clip-save" disabled={saving} onClick={() => void save()}>
          {saving ? 'Saving…' : 'Save Clip'}
        </button>
      </div>
    </section>
  );
}
