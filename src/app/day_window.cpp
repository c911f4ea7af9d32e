#include "app/day_window.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <limits>

namespace brindlemoor::app {
namespace {

// Exactly `width` ASCII digits at `pos`.
bool readDigits(std::string_view text, size_t pos, size_t width, int& out) {
  if (pos + width > text.size()) return false;
  int value = 0;
  for (size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  out = value;
  return true;
}

// The time point `secs` seconds plus `nanos` (under one second either way) after the epoch, held
// to the range of time points. The lowest time point is left out: it marks the zero time.
base::Instant heldInstant(std::int64_t secs, std::int64_t nanos) {
  using std::chrono::nanoseconds;
  constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / kNanosPerSecond;
  if (secs > kLimit) return base::Instant::max();
  if (secs < -kLimit) return base::Instant::min() + nanoseconds(1);
  return base::Instant(nanoseconds(secs * kNanosPerSecond + nanos));
}

base::Error dateError(std::string_view date, std::string_view reason) {
  return base::Error(fmt::format("parsing time \"{}\": {}", date, reason));
}

}  // namespace

base::Result<std::int64_t> parseLocalDate(std::string_view date) {
  int year = 0, month = 0, day = 0;
  bool shaped = date.size() == 10 && readDigits(date, 0, 4, year) && date[4] == '-' &&
                readDigits(date, 5, 2, month) && date[7] == '-' && readDigits(date, 8, 2, day);
  if (!shaped) return base::fail(dateError(date, "expected the form YYYY-MM-DD"));
  if (month < 1 || month > 12) return base::fail(dateError(date, "month out of range"));
  std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(unsigned(month)),
                                  std::chrono::day(unsigned(day))};
  if (!ymd.ok()) return base::fail(dateError(date, "day out of range"));
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_isdst = -1;
  return std::int64_t(base::fromLocalCalendar(tm));
}

base::Result<TimeWindow> dayWindow(std::string_view date) {
  auto midnight = parseLocalDate(date);
  if (!midnight) {
    return base::fail(base::Error::withCause(
        "invalid start date format, expected YYYY-MM-DD: " + midnight.error().message(),
        midnight.error()));
  }
  constexpr std::int64_t kDay = 24 * 60 * 60;
  // The bounds go to the store as UTC text: it compares them with the stored UTC texts as text,
  // so bounds in local clock readings would shift the window by the zone's offset (every evening
  // west of UTC the day's own clips fell out of its window; every morning east of UTC they fell
  // into the previous day's).
  return TimeWindow{base::utcTime(heldInstant(*midnight - kDay, 0)),
                    base::utcTime(heldInstant(*midnight + kDay, -1))};
}

TimeWindow allDatesWindow() {
  return TimeWindow{base::localTimeAt(2000, 1, 1, 0, 0, 0, 0),
                    base::localTimeAt(2100, 1, 1, 0, 0, 0, 0)};
}

}  // namespace brindlemoor::app
