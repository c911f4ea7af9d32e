#pragma once
// Dates from the page and the time windows the service asks the store for.

#include <string_view>

#include "base/error.h"
#include "base/timefmt.h"

namespace brindlemoor::app {

struct TimeWindow {
  base::Time start;
  base::Time end;
};

// Reads "YYYY-MM-DD" (four-digit year, two-digit month and day, nothing before or after, a day
// that exists) as midnight in the local time zone.
base::Result<base::Time> parseLocalDate(std::string_view date);

// The two-day window of a date: from 24 hours before its local midnight to one nanosecond before
// 24 hours after it, both in local time. Fails with "invalid start date format, expected
// YYYY-MM-DD: <parser message>".
base::Result<TimeWindow> dayWindow(std::string_view date);

// From 2000-01-01 to 2100-01-01, both at 00:00:00 local time: the window of a search over all
// dates.
TimeWindow allDatesWindow();

}  // namespace brindlemoor::app
