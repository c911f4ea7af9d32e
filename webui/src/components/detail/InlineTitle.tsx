// The panel's title: the display name, which a double click turns into the shared title field.
// Enter or leaving the field saves through the store's rename; Escape abandons.
import { useState } from 'react';
import { TitleField } from '../frame/TitleField';

export function InlineTitle(props: { name: string; onSave: (text: string) => void }) {
  const [editing, setEditing] = useState(false);
  if (!editing) {
    return (
      <h2 className="detail-title" title="Double click to edit title" onDoubleClick={() => setEditing(true)}>
        {props.name}
      </h2>
    );
  }
  return (
    <TitleField
      initial={props.name}
      className="detail-title-input"
      onDone={(text) => {
        setEditing(false);
        if (text !== null) props.onSave(text);
      }}
    />
  );
}
