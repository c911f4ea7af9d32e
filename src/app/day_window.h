#pragma once
// Dates from the page and the time windows the service asks the store for.

#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "base/timefmt.h"

namespace brindlemoor::app {

struct TimeWindow {
  base::Time start;
  base::Time end;
};

// Reads "YYYY-MM-DD" (four-digit year, two-digit month and day, nothing before or after, a day
// that exists) as midnight in the local time zone, in seconds since the epoch. Every year from
// 0000 to 9999 reads, also those beyond the range of time points.
base::Result<std::int64_t> parseLocalDate(std::string_view date);

// The two-day window of a date: from 24 hours before its local midnight to one nanosecond before
// 24 hours after it, both written in UTC (the zone of the stored times they are compared with). Time points hold only the years 1678 to 2261, so a bound
// beyond them is held at the nearest end of that range (where no clip can lie) rather than left
// to wrap around. Fails with "invalid start date format, expected YYYY-MM-DD: <parser message>".
base::Result<TimeWindow> dayWindow(std::string_view date);

// From 2000-01-01 to 2100-01-01, both at 00:00:00 local time: the window of a search over all
// dates.
TimeWindow allDatesWindow();

}  // namespace brindlemoor::app
