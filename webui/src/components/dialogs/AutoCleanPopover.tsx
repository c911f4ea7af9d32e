// The sidebar's auto-clean popover: pending copies of the retention policy, applied only by
// "Apply Policy". The copies follow the store while the popover is open, so a policy loaded
// meanwhile shows up here.
import { Check, Info, Minus, Plus, ShieldAlert, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useEscapeToClose } from '../../keyboard/escapeLayers';
import { useFocusWithin } from '../../keyboard/useFocusWithin';
import { appStore, useStore } from '../../store';
import { MAX_DAYS, MAX_USAGE, parseStepperInput, stepDown, stepUp } from './retentionLogic';
import './dialogs.css';

function Stepper(props: { label: string; value: number; max: number; disabled: boolean; onChange: (value: number) => void }) {
  const { label, value, max, disabled, onChange } = props;
  return (
    <div className="stepper-row">
      <span className="stepper-label">{label}</span>
      <div className="stepper">
        <button type="button" aria-label={`Decrease ${label}`} disabled={disabled || value <= 0} onClick={() => onChange(stepDown(value))}>
          <Minus size={11} />
        </button>
        <input
          type="text"
          inputMode="numeric"
          aria-label={label}
          value={value}
          disabled={disabled}
          onChange={(e) => onChange(parseStepperInput(e.target.value))}
        />
        <button type="button" aria-label={`Increase ${label}`} disabled={disabled || value >= max} onClick={() => onChange(stepUp(value, max))}>
          <Plus size={11} />
        </button>
      </div>
    </div>
  );
}

export function AutoCleanPopover({ onClose }: { onClose: () => void }) {
  const storeEnabled = useStore((s) => s.autoCleanEnabled);
  const storeDays = useStore((s) => s.autoCleanDays);
  const storeUsage = useStore((s) => s.autoCleanUsage);
  const [enabled, setEnabled] = useState(storeEnabled);
  const [days, setDays] = useState(storeDays);
  const [usage, setUsage] = useState(storeUsage);
  // Escape closes without applying, as the cross does.
  useEscapeToClose(onClose);
  const box = useRef<HTMLDivElement>(null);
  useFocusWithin(box);

  useEffect(() => {
    setEnabled(storeEnabled);
    setDays(storeDays);
    setUsage(storeUsage);
  }, [storeEnabled, storeDays, storeUsage]);

  const apply = (): void => {
    void appStore.getState().updateRetentionPolicy(enabled, days, usage);
    onClose();
  };

  return (
    <div
      className="autoclean-popover"
      ref={box}
      tabIndex={-1}
      role="dialog"
      aria-label="Retention Policy"
      onClick={(e) => e.stopPropagation()}
      onMouseDown={(e) => e.stopPropagation()}
    >
      <div className="autoclean-header">
        <span className="autoclean-title">Retention Policy</span>
        <button
          type="button"
          role="switch"
          aria-checked={enabled}
          aria-label="Auto-clean enabled"
          className={`autoclean-switch${enabled ? ' on' : ''}`}
          onClick={() => setEnabled(!enabled)}
        >
          <span className="autoclean-knob" />
        </button>
        <button type="button" className="icon-button" aria-label="Close" title="Close" onClick={onClose}>
          <X size={13} />
        </button>
      </div>
      <div className="autoclean-body">
        {/* Dimmed while off, as inactive controls are; the note below stays readable. */}
        <div className={`autoclean-controls${enabled ? '' : ' off'}`} role="group" aria-label="Policy values" aria-disabled={!enabled}>
          <Stepper label="Max age (days)" value={days} max={MAX_DAYS} disabled={!enabled} onChange={setDays} />
          <Stepper label="Min usage count" value={usage} max={MAX_USAGE} disabled={!enabled} onChange={setUsage} />
          {enabled && days === 0 && (
            <div className="autoclean-warning">
              <ShieldAlert size={12} /> 0 days means clips are deleted immediately on the next background cycle!
            </div>
          )}
        </div>
        <div className="autoclean-info">
          <Info size={12} /> Pinned &amp; Secret items are never auto-deleted.
        </div>
      </div>
      <div className="autoclean-footer">
        <button type="button" className="btn-primary" onClick={apply}>
          <Check size={12} /> Apply Policy
        </button>
      </div>
    </div>
  );
}
