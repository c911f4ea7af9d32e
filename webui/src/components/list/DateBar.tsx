// The foot of the list: day navigation for the day views, "All dates" for the other filters.
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { isDayView } from '../../lib/clips';
import { dayLabel, dayMonth, shiftDate } from '../../lib/dates';
import { useStore } from '../../store';

export function DateBar() {
  const activeFilter = useStore((s) => s.activeFilter);
  const currentDate = useStore((s) => s.currentDate);
  const today = useStore((s) => s.today);
  const prevDate = useStore((s) => s.prevDate);
  const nextDate = useStore((s) => s.nextDate);

  if (!isDayView(activeFilter)) {
    return (
      <div className="date-bar">
        <span className="date-all">All dates</span>
      </div>
    );
  }
  // Nothing lies ahead of today: the forward step stops on the local date, where the day views
  // start and which the store moves on at midnight (see the store's `today`).
  const onToday = currentDate === today;
  return (
    <div className="date-bar">
      <button type="button" className="date-button" title="Previous Date" onClick={prevDate}>
        <ChevronLeft size={13} />
        {dayMonth(shiftDate(currentDate, -1))}
      </button>
      <span className="date-label">{dayLabel(currentDate, today)}</span>
      <button type="button" className="date-button" title="Next Date" disabled={onToday} onClick={nextDate}>
        {dayMonth(shiftDate(currentDate, 1))}
        <ChevronRight size={13} />
      </button>
    </div>
  );
}
