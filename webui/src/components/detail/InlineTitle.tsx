// The panel's title: the display name, which a double click turns into the shared title field.
// Enter or leaving the field saves through the store's rename; Escape abandons. A title changed
// elsewhere meanwhile is said beside the field, which keeps what was typed.
import { useState } from 'react';
import type { ClipRecord } from '../../lib/records';
import { titleAspect, useEditingClip } from '../../lib/useEditingClip';
import { ChangedElsewhere } from '../frame/ChangedElsewhere';
import { TitleField } from '../frame/TitleField';

export function InlineTitle(props: { clip: ClipRecord; name: string; onSave: (text: string) => void }) {
  const [editing, setEditing] = useState(false);
  const changedElsewhere = useEditingClip(props.clip, editing, titleAspect);
  if (!editing) {
    return (
      <h2 className="detail-title" title="Double click to edit title" onDoubleClick={() => setEditing(true)}>
        {props.name}
      </h2>
    );
  }
  return (
    <>
      <TitleField
        initial={props.name}
        className="detail-title-input"
        onDone={(text) => {
          setEditing(false);
          if (text !== null) props.onSave(text);
        }}
      />
      {changedElsewhere && <ChangedElsewhere />}
    </>
  );
}
