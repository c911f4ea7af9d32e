// Edits a clip's full text and type in place of the panel's body. Saving calls the back end
// directly (content first, then the type when it changed) and keeps the editor open with the
// error when a call fails. List reloads leave it open with its text; when the clip was changed
// or deleted elsewhere meanwhile, it says so.
import { useState } from 'react';
import { service } from '../../bridge';
import type { ClipRecord } from '../../lib/records';
import { contentAspect, useEditingClip } from '../../lib/useEditingClip';
import { appStore } from '../../store';
import { ChangedElsewhere } from '../frame/ChangedElsewhere';
import { EDITOR_TYPES, saveContent } from './detailLogic';

export function ContentEditor(props: { clip: ClipRecord; text: string; onClose: (savedText: string | null) => void }) {
  const { clip } = props;
  const [draft, setDraft] = useState(props.text);
  const [type, setType] = useState(clip.type);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const changedElsewhere = useEditingClip(clip, true, contentAspect);

  const save = async (): Promise<void> => {
    if (!service) return;
    if (draft.trim() !== '') setSaving(true);
    const outcome = await saveContent(service, clip, draft, type);
    setSaving(false);
    if (!outcome.saved) {
      setError(outcome.error);
      return;
    }
    void appStore.getState().fetchClips();
    props.onClose(outcome.text);
  };

  return (
    <div className="detail-editor">
      <label className="detail-section-label" htmlFor="detail-editor-text">
        Edit content
      </label>
      <textarea
        id="detail-editor-text"
        className="detail-editor-text"
        value={draft}
        onChange={(e) => setDraft(e.target.value)}
        autoFocus
        spellCheck={false}
      />
      <label className="detail-editor-type">
        Type:
        <select value={type} onChange={(e) => setType(e.target.value)}>
          {EDITOR_TYPES.map((t) => (
            <option key={t.value} value={t.value}>
              {t.label}
            </option>
          ))}
        </select>
      </label>
      {changedElsewhere && <ChangedElsewhere />}
      {error && (
        <div className="detail-editor-error" role="alert">
          {error}
        </div>
      )}
      <div className="detail-editor-buttons">
        <button type="button" className="btn-secondary" disabled={saving} onClick={() => props.onClose(null)}>
          Cancel
        </button>
        <button type="button" className="btn-primary" disabled={saving} onClick={() => void save()}>
          {saving ? 'Saving…' : 'Save'}
        </button>
      </div>
    </div>
  );
}
