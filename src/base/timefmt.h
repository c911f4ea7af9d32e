#pragma once
// Time values and their text forms: the stored time text written to and read from the vault,
// RFC 3339 presentation, and the compact form inside entry ids.

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::base {

using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

// An instant together with the zone it is read in: the UTC offset and the zone's abbreviation
// (empty when the zone has none). The default value is the zero time, 0001-01-01 00:00:00 UTC,
// which the instant marks with a value of its own: nanosecond instants hold only the years 1678
// to 2261, and the readers below treat other readings (but the zero time) as no time.
struct Time {
  Instant instant = zeroInstant();
  int offsetSeconds = 0;
  std::string zone = "UTC";

  static Instant zeroInstant();
  bool isZero() const { return instant == zeroInstant(); }
  friend bool operator==(const Time&, const Time&) = default;
};

Time nowUtc();
Time utcTime(Instant instant);
// The instant in the process's local zone (offset and abbreviation as the C library reports).
Time localTime(Instant instant);

// The C library's local-time conversions (localtime_r, mktime), taken one at a time: the zone
// state they share is locked inside the C library where thread checkers cannot see it, so every
// caller in the program goes through these two.
std::tm localCalendar(std::time_t secs);
std::time_t fromLocalCalendar(std::tm& tm);
// The local wall-clock reading given by its fields, resolved in the process's local zone.
Time localTimeAt(int year, unsigned month, unsigned day, int hour, int minute, int second,
                 long nanosecond);

// "2025-03-07 14:05:09.1234567 +0000 UTC": fraction only when not zero (trailing zeros removed);
// a zone without an abbreviation repeats the offset as ±hhmm.
std::string formatStored(const Time& t);

// Reads a created_at column: first the stored form (with anything from "m=" on cut off), then
// the SQL timestamp forms with and without "T", offset, seconds and time. Empty when the text
// is not a time.
std::optional<Time> parseStored(std::string_view text);

// "2025-03-07T14:05:09.1234567Z", or ±hh:mm for a non-zero offset.
std::string formatRfc3339Nano(const Time& t);
// "2025-03-07T14:05:09Z": whole seconds.
std::string formatRfc3339(const Time& t);
// Parses RFC 3339 with an optional fraction ("Z" or ±hh:mm offset); the zone has no name
// unless the offset is zero (then "UTC").
std::optional<Time> parseRfc3339(std::string_view text);

// "YYYYMMDDhhmmss.nnnnnnnnn", the wall-clock reading in the time's own zone.
std::string formatIdTime(const Time& t);
// hash + "-" + the id time form.
std::string makeEntryId(std::string_view hash, const Time& t);

// A created_at column as the page sees it: RFC 3339 with fraction when it reads as a time,
// otherwise the text unchanged.
std::string presentCreatedAt(std::string_view stored);

}  // namespace brindlemoor::base
