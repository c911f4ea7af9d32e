// One clip in the list: check box, type glyph, title and preview, marks and actions, usage and
// creation time. Double-clicking the title renames the clip in place.
import { BarChart2, CheckSquare, CornerDownLeft, Lock, Pin, Square, Trash2 } from 'lucide-react';
import { memo, type CSSProperties, type MouseEvent, type ReactNode } from 'react';
import { capitalisedType, counted, displayTitle } from '../../lib/clips';
import { formatCreationTime } from '../../lib/dates';
import type { ClipRecord, Tag } from '../../lib/records';
import { tagStyleFor } from '../../lib/tagStyle';
import { useOtpSecondsLeft } from '../../lib/useOtpSecondsLeft';
import { appStore, useStore } from '../../store';
import { titleAspect, useEditingClip } from '../../lib/useEditingClip';
import { ChangedElsewhere } from '../frame/ChangedElsewhere';
import { TitleField } from '../frame/TitleField';
import { TypeIcon } from '../frame/TypeIcon';
import { MarkedText } from './MarkedText';
import { RowPreview } from './RowPreview';

export const ROW_HEIGHT = 48;

/** The id of a row's element, by which the list box names its active row. */
export function rowElementId(clipId: string): string {
  return `clip-row-${clipId}`;
}

/** What a screen reader says after a row's title: its type and its preview (masked ones as such). */
function rowDescription(clip: ClipRecord, typeLabel: string): string {
  if (clip.type === 'secret') return `${typeLabel}, content hidden`;
  if (clip.type === 'mfa') return `${typeLabel}, code hidden`;
  return `${typeLabel}, ${clip.prev.slice(0, 200)}`;
}

/** Seconds a one-time code has left, ticking every second. */
function OtpCountdown({ time }: { time: string }) {
  const seconds = useOtpSecondsLeft(time);
  return (
    <span className={`otp-countdown${seconds <= 10 ? ' urgent' : ''}`} aria-hidden="true">
      {seconds}s
    </span>
  );
}

// The row's buttons are for the pointer only, so they take no focus. A row is one option of the
// list box, which can hold no controls of its own: keyboard and screen-reader users reach the same
// actions through the keys of the list (Enter, Delete, F2, Space) and the detail panel.
function PointerButton(props: {
  title: string;
  onClick: () => void;
  className: string;
  pressed?: boolean;
  children: ReactNode;
}) {
  const click = (event: MouseEvent): void => {
    event.stopPropagation();
    props.onClick();
  };
  return (
    <span
      role="button"
      className={props.className}
      title={props.title}
      aria-label={props.title}
      aria-pressed={props.pressed}
      aria-hidden="true"
      onClick={click}
    >
      {props.children}
    </span>
  );
}

function ActionButton(props: { title: string; onClick: () => void; className?: string; children: ReactNode }) {
  return <PointerButton {...props} className={`row-action ${props.className ?? ''}`} />;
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
  const editing = useStore((s) => s.renamingId === clip.id);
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
    if (appStore.getState().renamingId === clip.id) actions.setRenamingId(null);
    if (text !== null) actions.renameClip(clip.id, text);
  };
  const togglePin = (): void => void actions.togglePin(clip.id);
  const remove = (): void => void actions.deleteClip(clip.id, name);

  return (
    <div
      className={classes.join(' ')}
      style={props.style}
      data-clip-id={clip.id}
      id={rowElementId(clip.id)}
      role="option"
      aria-selected={selected}
      // Named by its visible title (everything else in the row is hidden from assistive
      // technology or read as its description), so what is read is what is shown.
      data-name={name}
      aria-describedby={`${rowElementId(clip.id)}-about`}
      onClick={() => actions.setSelectedId(clip.id)}
    >
      <PointerButton
        className="row-check"
        title={checked ? 'Deselect' : 'Select'}
        pressed={checked}
        onClick={() => actions.toggleSelectId(clip.id)}
      >
        {checked ? <CheckSquare size={18} /> : <Square size={18} />}
      </PointerButton>
      <span className="row-glyph" style={{ background: style.background, color: style.color }}>
        <TypeIcon icon={style.icon} size={12} />
      </span>
      <div className="row-text">
        {editing ? (
          <TitleField initial={name} className="row-title-input" onDone={finishEditing} />
        ) : (
          <span className="row-title" title="Double click to edit title" onDoubleClick={() => actions.setRenamingId(clip.id)}>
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
      {/* Hidden, yet read as the row's description: it is referenced by aria-describedby. */}
      <span id={`${rowElementId(clip.id)}-about`} hidden>
        {rowDescription(clip, style.label)}
      </span>
      <div className="row-meta" aria-hidden="true">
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
