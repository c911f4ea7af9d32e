#include "base/timefmt.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <ctime>
#include <mutex>

namespace brindlemoor::base {
namespace {

using namespace std::chrono;

struct Civil {
  int year;
  unsigned month, day;
  int hour, minute, second;
  long nanos;
};

// 0001-01-01 00:00:00 UTC, the zero time, in whole seconds (an instant in nanoseconds cannot hold
// it: 64-bit nanoseconds reach only the years 1677 to 2262).
constexpr sys_seconds kZeroSeconds = sys_days{year_month_day{year(1), month(1), day(1)}};
// The instants that nanoseconds can hold, with a margin.
constexpr sys_seconds kFirstSeconds = sys_days{year_month_day{year(1678), month(1), day(1)}};
constexpr sys_seconds kEndSeconds = sys_days{year_month_day{year(2262), month(1), day(1)}};

Civil toCivil(const Time& t) {
  sys_seconds secs = t.isZero() ? kZeroSeconds : floor<seconds>(t.instant);
  // The fraction from the remainder, never by turning the floored seconds back into nanoseconds
  // (which overflows for the earliest instants).
  long nanos = t.isZero() ? 0 : long((t.instant.time_since_epoch() % seconds(1)).count());
  if (nanos < 0) nanos += 1'000'000'000;
  sys_seconds wall = secs + seconds(t.offsetSeconds);
  sys_days day = floor<days>(wall);
  year_month_day ymd(day);
  seconds rest = wall - day;
  auto h = duration_cast<hours>(rest);
  rest -= h;
  auto m = duration_cast<minutes>(rest);
  rest -= m;
  return {int(ymd.year()),
          unsigned(ymd.month()),
          unsigned(ymd.day()),
          int(h.count()),
          int(m.count()),
          int(rest.count()),
          nanos};
}

std::string fraction(long nanos) {
  if (nanos == 0) return "";
  std::string digits = fmt::format("{:09d}", nanos);
  while (digits.back() == '0') digits.pop_back();
  return "." + digits;
}

// "+hhmm", the offset as the stored form writes it.
std::string offsetText(int offsetSeconds) {
  int minutesTotal = offsetSeconds / 60;
  char sign = minutesTotal < 0 ? '-' : '+';
  if (minutesTotal < 0) minutesTotal = -minutesTotal;
  return fmt::format("{}{:02d}{:02d}", sign, minutesTotal / 60, minutesTotal % 60);
}

// Writes `value` as exactly `width` decimal digits at `at` (value fits in width).
char* putDigits(char* at, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = char('0' + value % 10);
    value /= 10;
  }
  return at + width;
}

// RFC 3339 of a wall-clock reading at an offset, written by hand: lists present thousands of
// these per call, and formatting them through fmt cost more than reading the rows.
std::string rfc3339Of(const Civil& c, int offsetSeconds, bool withFraction) {
  // "YYYY-MM-DDThh:mm:ss" 19, ".nnnnnnnnn" 10, "+hh:mm" 6.
  char buffer[40];
  char* at = buffer;
  at = putDigits(at, unsigned(c.year), 4);
  *at++ = '-';
  at = putDigits(at, c.month, 2);
  *at++ = '-';
  at = putDigits(at, c.day, 2);
  *at++ = 'T';
  at = putDigits(at, unsigned(c.hour), 2);
  *at++ = ':';
  at = putDigits(at, unsigned(c.minute), 2);
  *at++ = ':';
  at = putDigits(at, unsigned(c.second), 2);
  if (withFraction && c.nanos != 0) {
    *at++ = '.';
    char* digits = at;
    at = putDigits(at, unsigned(c.nanos), 9);
    while (at > digits && at[-1] == '0') --at;
  }
  if (offsetSeconds == 0) {
    *at++ = 'Z';
  } else {
    int minutesTotal = offsetSeconds / 60;
    *at++ = minutesTotal < 0 ? '-' : '+';
    if (minutesTotal < 0) minutesTotal = -minutesTotal;
    at = putDigits(at, unsigned(minutesTotal / 60), 2);
    *at++ = ':';
    at = putDigits(at, unsigned(minutesTotal % 60), 2);
  }
  return std::string(buffer, at);
}

std::string rfc3339(const Time& t, bool withFraction) {
  return rfc3339Of(toCivil(t), t.offsetSeconds, withFraction);
}

// A small cursor over the text being parsed; every reader fails without consuming on mismatch.
class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  bool done() const { return s_.empty(); }
  std::string_view rest() const { return s_; }

  bool literal(char c) {
    if (s_.empty() || s_.front() != c) return false;
    s_.remove_prefix(1);
    return true;
  }
  // Exactly `width` decimal digits.
  bool digits(int width, int& out) {
    if (s_.size() < size_t(width)) return false;
    int v = 0;
    for (int i = 0; i < width; ++i) {
      char c = s_[size_t(i)];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    s_.remove_prefix(size_t(width));
    out = v;
    return true;
  }
  // An optional fraction: '.' or ',' then one or more digits; only nine count.
  void fraction(long& nanos) {
    nanos = 0;
    if (s_.size() < 2 || (s_[0] != '.' && s_[0] != ',') || s_[1] < '0' || s_[1] > '9') return;
    s_.remove_prefix(1);
    long scale = 100000000;
    while (!s_.empty() && s_.front() >= '0' && s_.front() <= '9') {
      nanos += (s_.front() - '0') * scale;
      scale /= 10;
      s_.remove_prefix(1);
    }
  }

 private:
  std::string_view s_;
};

bool readDate(Cursor& c, Civil& out) {
  int y, mo, d;
  if (!(c.digits(4, y) && c.literal('-') && c.digits(2, mo) && c.literal('-') && c.digits(2, d))) {
    return false;
  }
  year_month_day ymd{year(y), month(unsigned(mo)), day(unsigned(d))};
  if (!ymd.ok()) return false;
  out.year = y, out.month = unsigned(mo), out.day = unsigned(d);
  return true;
}

bool readClock(Cursor& c, Civil& out, bool withSeconds) {
  int h, m, s = 0;
  if (!(c.digits(2, h) && c.literal(':') && c.digits(2, m))) return false;
  if (withSeconds) {
    if (!(c.literal(':') && c.digits(2, s))) return false;
    c.fraction(out.nanos);
  }
  if (h > 23 || m > 59 || s > 59) return false;
  out.hour = h, out.minute = m, out.second = s;
  return true;
}

// "+hh:mm" or "+hhmm".
bool readOffset(Cursor& c, int& offsetSeconds, bool colon) {
  int sign = c.literal('+') ? 1 : (c.literal('-') ? -1 : 0);
  if (sign == 0) return false;
  int h, m;
  if (!c.digits(2, h)) return false;
  if (colon && !c.literal(':')) return false;
  if (!c.digits(2, m)) return false;
  if (h > 23 || m > 59) return false;
  offsetSeconds = sign * (h * 3600 + m * 60);
  return true;
}

// The time of a wall-clock reading at the given offset. The zero time is recognised at any
// offset; other readings outside the years that an Instant holds are not times.
std::optional<Time> fromCivil(const Civil& c, int offsetSeconds, std::string zone) {
  sys_days day = year_month_day{year(c.year), month(c.month), std::chrono::day(c.day)};
  sys_seconds wall = day + hours(c.hour) + minutes(c.minute) + seconds(c.second);
  sys_seconds utc = wall - seconds(offsetSeconds);
  if (utc == kZeroSeconds && c.nanos == 0) {
    return Time{Time::zeroInstant(), offsetSeconds, std::move(zone)};
  }
  if (utc < kFirstSeconds || utc >= kEndSeconds) return std::nullopt;
  return Time{Instant(utc) + nanoseconds(c.nanos), offsetSeconds, std::move(zone)};
}

// A zone abbreviation: letters; a numeric one as the zone database gives for zones without a
// name ("+04", "-03"), kept as it stands; or the offset repeated as ±hhmm, which is what the
// writer puts in place of a missing abbreviation (read back as no abbreviation).
bool readZoneName(Cursor& c, std::string& zone) {
  std::string_view rest = c.rest();
  if (rest.empty()) return false;
  if (rest[0] == '+' || rest[0] == '-') {
    int ignored;
    Cursor probe = c;
    if (readOffset(probe, ignored, false) && probe.done()) {
      zone.clear();
      c = probe;
      return true;
    }
    int hours;
    probe = c;
    probe.literal(rest[0]);
    if (!probe.digits(2, hours) || !probe.done() || hours > 23) return false;
    zone = std::string(rest);
    c = probe;
    return true;
  }
  for (char ch : rest) {
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))) return false;
  }
  if (rest.size() < 3) return false;
  zone = std::string(rest);
  while (!c.done()) c.literal(c.rest().front());
  return true;
}

// The stored form's fields: "2025-03-07 14:05:09.1234567 +0000 UTC".
bool readStoredForm(std::string_view text, Civil& civ, int& offset, std::string& zone) {
  Cursor c(text);
  return readDate(c, civ) && c.literal(' ') && readClock(c, civ, true) && c.literal(' ') &&
         readOffset(c, offset, false) && c.literal(' ') && readZoneName(c, zone) && c.done();
}

std::optional<Time> parseStoredForm(std::string_view text) {
  Civil civ{};
  int offset = 0;
  std::string zone;
  if (!readStoredForm(text, civ, offset, zone)) return std::nullopt;
  if (offset == 0 && (zone.empty() || zone == "UTC")) zone = "UTC";
  return fromCivil(civ, offset, zone);
}

// The SQL timestamp forms, tried in turn; an absent offset means UTC.
std::optional<Time> parseSqlForms(std::string_view text) {
  struct Form {
    char separator;
    bool withSeconds;
    bool withOffset;
    bool dateOnly;
  };
  static constexpr Form kForms[] = {
      {' ', true, true, false},  {'T', true, true, false},   {' ', true, false, false},
      {'T', true, false, false}, {' ', false, false, false}, {'T', false, false, false},
      {' ', false, false, true},
  };
  for (const Form& f : kForms) {
    Cursor c(text);
    Civil civ{};
    int offset = 0;
    if (!readDate(c, civ)) return std::nullopt;
    bool ok = f.dateOnly || (c.literal(f.separator) && readClock(c, civ, f.withSeconds) &&
                             (!f.withOffset || readOffset(c, offset, true)));
    if (ok && c.done()) return fromCivil(civ, offset, offset == 0 ? "UTC" : "");
  }
  return std::nullopt;
}

std::string_view trimAsciiSpace(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

// A value no reading produces; it stands for 0001-01-01 00:00:00 UTC, which nanoseconds cannot
// hold (see toCivil and fromCivil).
Instant Time::zeroInstant() { return Instant::min(); }

Time nowUtc() { return utcTime(time_point_cast<nanoseconds>(system_clock::now())); }

Time utcTime(Instant instant) { return Time{instant, 0, "UTC"}; }

namespace {
std::mutex& localZoneMutex() {
  static std::mutex mu;
  return mu;
}
}  // namespace

std::tm localCalendar(std::time_t secs) {
  std::lock_guard lock(localZoneMutex());
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  return tm;
}

std::time_t fromLocalCalendar(std::tm& tm) {
  std::lock_guard lock(localZoneMutex());
  return ::mktime(&tm);
}

Time localTime(Instant instant) {
  // Whole seconds straight from the count: going back through nanoseconds would overflow for the
  // earliest instants (a day window around year 1 is held at the smallest one).
  std::time_t secs = std::time_t(floor<seconds>(instant).time_since_epoch().count());
  std::tm tm = localCalendar(secs);
#ifdef _WIN32
  // The Windows C runtime's calendar has neither offset nor zone name: the offset is the local
  // calendar read back as UTC, the name the runtime's own for standard or daylight time.
  const int offset = int(::_mkgmtime(&tm) - secs);
  return Time{instant, offset, std::string(::_tzname[tm.tm_isdst > 0 ? 1 : 0])};
#else
  // tm_zone points at the C library's own zone names, which live as long as the process.
  return Time{instant, int(tm.tm_gmtoff), tm.tm_zone ? std::string(tm.tm_zone) : std::string()};
#endif
}

Time localTimeAt(int year_, unsigned month_, unsigned day_, int hour, int minute, int second,
                 long nanosecond) {
  std::tm tm{};
  tm.tm_year = year_ - 1900;
  tm.tm_mon = int(month_) - 1;
  tm.tm_mday = int(day_);
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  std::time_t secs = fromLocalCalendar(tm);
  Instant instant = Instant(seconds(secs)) + nanoseconds(nanosecond);
  return localTime(instant);
}

std::string formatStored(const Time& t) {
  Civil c = toCivil(t);
  std::string zone = t.zone.empty() ? offsetText(t.offsetSeconds) : t.zone;
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}{} {} {}", c.year, c.month, c.day,
                     c.hour, c.minute, c.second, fraction(c.nanos), offsetText(t.offsetSeconds),
                     zone);
}

std::optional<Time> parseStored(std::string_view text) {
  std::string_view stored = text;
  if (size_t mark = stored.find("m="); mark != std::string_view::npos) {
    stored = stored.substr(0, mark);
  }
  if (auto t = parseStoredForm(trimAsciiSpace(stored))) return t;
  std::string_view sql = text;
  if (!sql.empty() && sql.back() == 'Z') sql.remove_suffix(1);
  return parseSqlForms(sql);
}

std::string formatRfc3339Nano(const Time& t) { return rfc3339(t, true); }
std::string formatRfc3339(const Time& t) { return rfc3339(t, false); }

std::optional<Time> parseRfc3339(std::string_view text) {
  Cursor c(text);
  Civil civ{};
  int offset = 0;
  if (!(readDate(c, civ) && c.literal('T') && readClock(c, civ, true))) return std::nullopt;
  if (!c.literal('Z') && !readOffset(c, offset, true)) return std::nullopt;
  if (!c.done()) return std::nullopt;
  return fromCivil(civ, offset, offset == 0 ? "UTC" : "");
}

std::string formatIdTime(const Time& t) {
  Civil c = toCivil(t);
  return fmt::format("{:04d}{:02d}{:02d}{:02d}{:02d}{:02d}.{:09d}", c.year, c.month, c.day, c.hour,
                     c.minute, c.second, c.nanos);
}

std::string makeEntryId(std::string_view hash, const Time& t) {
  return fmt::format("{}-{}", hash, formatIdTime(t));
}

std::string presentCreatedAt(std::string_view stored) {
  // The common case, a clean stored form of an ordinary time, goes straight from its fields to
  // the output: the wall-clock reading and offset are what RFC 3339 of the parsed time would
  // give back. Everything else (a "m=" tail, spaces around, the SQL forms, the zero time, years
  // an instant cannot hold) takes the full round trip.
  Civil civ{};
  int offset = 0;
  std::string zone;
  if (stored.find("m=") == std::string_view::npos && !stored.empty() &&
      !std::isspace(static_cast<unsigned char>(stored.front())) &&
      !std::isspace(static_cast<unsigned char>(stored.back())) &&
      readStoredForm(stored, civ, offset, zone)) {
    if (auto t = fromCivil(civ, offset, {}); t && !t->isZero()) return rfc3339Of(civ, offset, true);
  }
  if (auto t = parseStored(stored)) return formatRfc3339Nano(*t);
  return std::string(stored);
}

}  // namespace brindlemoor::base
