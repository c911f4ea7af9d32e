// One clip in the list: check box, type glyph, title and preview, marks and actions, usage and
// creation time. Double-clicking the title renames the clip in place.
import { BarChart2, CheckSquare, CornerDownLeft, Lock, Pin, Square, Trash2 } from 'lucide-react';
import { memo, useState, type CSSProperties, type MouseEvent, type ReactNode } from 'react';
import { capitalisedType, counted, displayTitle } from '../../lib/clips';
import { formatCreationTime } from '../../lib/dates';
import type { ClipRecord, Tag } from '../../lib/records';
import { tagStyleFor } from '../../lib/tagStyle';
import { useOtpSecondsLeft } from '../../lib/useOtpSecondsLeft';
import { appStore } from '../../store';
import { titleAspect, useEditingClip } from '../../lib/useEditingClip';
import { ChangedElsewhere } from '../frame/ChangedElsewhere';
import { TitleField } from '../frame/TitleField';
import { TypeIcon } from '../frame/TypeIcon';
import { MarkedText } from './MarkedText';
import { RowPreview } from './RowPreview';

export const ROW_HEIGHT = 48;

/** Seconds a one-time code has left, ticking every second. */
function OtpCountdown({ time }: { time: string }) {
  const seconds = useOtpSecondsLeft(time);
  return <span className={`otp-countdown${seconds <= 10 ? ' urgent' : ''}`}>{seconds}s</span>;
}

function ActionButton(props: { title: string; onClick: () => void; className?: string; children: ReactNode }) {
  const click = (event: MouseEvent): void => {
    event.stopPropagation();
    props.onClick();
  };
  return (
    <button type="button" className={`row-action ${props.className ?? ''}`} title={props.title} aria-label={props.title} onClick={click}>
      {props.children}
    </button>
  );
}

export interface ClipRowProps {
  clip: ClipRecord;
  tags: Tag[];
  selected: boolean;
  checked: boolean;
  anyChecked: boolean;
  query: string;
  appearing: boolean;
  style?: CSSProperties;
}

export const ClipRow = memo(function ClipRow(props: ClipRowProps) {
  const { clip, selected, checked, anyChecked, query, appearing } = props;
  const [editing, setEditing] = useState(false);
  const changedElsewhere = useEditingClip(clip, editing, titleAspect);
  const actions = appStore.getState();
  const name = displayTitle(clip);
  const style = tagStyleFor(clip.type, props.tags);
  const originalStyle = tagStyleFor(clip.originalType, props.tags);

  const classes = ['clip-row'];
  if (selected) classes.push('selected');
  if (checked) classes.push('checked');
  if (clip.pinned) classes.push('pinned');
  if (anyChecked) classes.push('any-checked');
  if (appearing) classes.push('appearing');

  const finishEditing = (text: string | null): void => {
    setEditing(false);
    if (text !== null) actions.renameClip(clip.id, text);
  };
  const togglePin = (): void => void actions.togglePin(clip.id);
  const remove = (): void => void actions.deleteClip(clip.id, name);

  return (
    <div
      className={classes.join(' ')}
      style={props.style}
      data-clip-id={clip.id}
      role="option"
      aria-selected={selected}
      aria-label={name}
      onClick={() => actions.setSelectedId(clip.id)}
    >
      <button
        type="button"
        className="row-check"
        title={checked ? 'Deselect' : 'Select'}
        aria-label={checked ? 'Deselect' : 'Select'}
        aria-pressed={checked}
        onClick={(e) => {
          e.stopPropagation();
          actions.toggleSelectId(clip.id);
        }}
      >
        {checked ? <CheckSquare size={18} /> : <Square size={18} />}
      </button>
      <span className="row-glyph" style={{ background: style.background, color: style.color }}>
        <TypeIcon icon={style.icon} size={12} />
      </span>
      <div className="row-text">
        {editing ? (
          <TitleField initial={name} className="row-title-input" onDone={finishEditing} />
        ) : (
          <span className="row-title" title="Double click to edit title" onDoubleClick={() => setEditing(true)}>
            <MarkedText text={name} query={query} />
          </span>
        )}
        {changedElsewhere ? <ChangedElsewhere className="row-preview" /> : <RowPreview type={clip.type} preview={clip.prev} query={query} />}
      </div>
      {clip.type === 'mfa' && <OtpCountdown time={clip.time} />}
      {clip.pinned && <Pin size={12} className="row-pin-mark" fill="currentColor" />}
      <div className="row-actions">
        <ActionButton title={clip.pinned ? 'Unpin' : 'Pin'} className="pin" onClick={togglePin}>
          <Pin size={12} fill={clip.pinned ? 'currentColor' : 'none'} />
        </ActionButton>
        {clip.type !== 'image' &&
          (clip.type === 'secret' ? (
            <ActionButton title={`Convert to ${capitalisedType(clip.originalType)}`} onClick={() => void actions.toggleSecretLock(clip.id)}>
              <TypeIcon icon={originalStyle.icon} size={12} />
            </ActionButton>
          ) : (
            <ActionButton title="Mark Secret" className="secret" onClick={() => void actions.toggleSecretLock(clip.id)}>
              <Lock size={12} />
            </ActionButton>
          ))}
        <ActionButton title="Use for Paste" onClick={() => void actions.pasteClip(clip.id)}>
          <CornerDownLeft size={12} />
        </ActionButton>
        {!clip.pinned && (
          <ActionButton title="Delete" className="delete" onClick={remove}>
            <Trash2 size={12} />
          </ActionButton>
        )}
      </div>
      <div className="row-meta">
        {clip.uses > 0 && (
          <span className="usage-badge" title={`Pasted ${counted(clip.uses, 'time')}`}>
            <BarChart2 size={9} />
            {clip.uses}
          </span>
        )}
        <span className="row-time">{formatCreationTime(clip.time)}</span>
      </div>
    </div>
  );
});
