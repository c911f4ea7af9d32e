// The new-clip form, shown in place of the list and the detail panel: content, optional title
// and type, saved through the store's createManualClip. The back end's validation messages
// ("title is too long", ...) are shown as they come.
import { Plus } from 'lucide-react';
import { useEffect, useState } from 'react';
import { errorText } from '../../lib/errorText';
import { appStore } from '../../store';
import { LineNumberedEditor } from './LineNumberedEditor';
import { NEW_CLIP_TYPES, TITLE_MAX_LENGTH, validateNewClip } from './newClipLogic';
import './newclip.css';

const close = (): void => appStore.getState().setCreatingNewClip(false);

export function NewClipForm() {
  const [content, setContent] = useState('');
  const [title, setTitle] = useState('');
  const [type, setType] = useState('text');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');

  // Escape closes the form wherever the focus is, the title field included.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent): void => {
      if (event.key === 'Escape') close();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);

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
      <input
        className="new-clip-title"
        aria-label="Title"
        placeholder="Title (optional)"
        maxLength={TITLE_MAX_LENGTH}
        value={title}
        onChange={(e) => setTitle(e.target.value)}
      />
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
