#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "base/timefmt.h"
#include "support/scoped_env.h"

namespace brindlemoor::base {
namespace {

using namespace std::chrono;

Instant at(int y, unsigned mo, unsigned d, int h, int mi, int s, long ns = 0) {
  return sys_days{year_month_day{year(y), month(mo), day(d)}} + hours(h) + minutes(mi) +
         seconds(s) + nanoseconds(ns);
}

Time zoned(Instant instant, int offsetSeconds, std::string zone) {
  return Time{instant, offsetSeconds, std::move(zone)};
}

TEST(TimeFmt, StoredTextForms) {
  const Instant t = at(2025, 3, 7, 14, 5, 9, 123456700);
  struct Case {
    Time time;
    const char* want;
  } cases[] = {
      {utcTime(t), "2025-03-07 14:05:09.1234567 +0000 UTC"},
      {utcTime(at(2025, 3, 7, 14, 5, 9)), "2025-03-07 14:05:09 +0000 UTC"},
      {utcTime(at(2025, 3, 7, 14, 5, 9, 1)), "2025-03-07 14:05:09.000000001 +0000 UTC"},
      {utcTime(at(2025, 3, 7, 14, 5, 9, 500000000)), "2025-03-07 14:05:09.5 +0000 UTC"},
      // Written in the time's own zone, without conversion.
      {zoned(t, 9 * 3600, "JST"), "2025-03-07 23:05:09.1234567 +0900 JST"},
      {zoned(t, -8 * 3600, "PST"), "2025-03-07 06:05:09.1234567 -0800 PST"},
      // No abbreviation: the offset is repeated.
      {zoned(t, 5 * 3600 + 1800, ""), "2025-03-07 19:35:09.1234567 +0530 +0530"},
      {zoned(t, -(3 * 3600 + 1800), ""), "2025-03-07 10:35:09.1234567 -0330 -0330"},
      // A numeric abbreviation from the zone database stays as it is.
      {zoned(t, 4 * 3600, "+04"), "2025-03-07 18:05:09.1234567 +0400 +04"},
      {utcTime(at(1999, 12, 31, 23, 59, 59, 999999999)), "1999-12-31 23:59:59.999999999 +0000 UTC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatStored(c.time), c.want);
    // Every written form reads back as the same instant, offset and zone.
    auto back = parseStored(c.want);
    ASSERT_TRUE(back.has_value()) << c.want;
    EXPECT_EQ(back->instant, c.time.instant) << c.want;
    EXPECT_EQ(back->offsetSeconds, c.time.offsetSeconds) << c.want;
    EXPECT_EQ(formatStored(*back), c.want);
  }
}

TEST(TimeFmt, ReadingStoredText) {
  struct Case {
    const char* text;
    std::optional<std::string> rfc3339;  // empty: not a time
  } cases[] = {
      // Rule 1: the stored form, with anything from "m=" on cut off and spaces trimmed.
      {"2025-03-07 14:05:09.1234567 +0000 UTC", "2025-03-07T14:05:09.1234567Z"},
      {"2025-03-07 14:05:09 +0000 UTC m=+0.001234567", "2025-03-07T14:05:09Z"},
      {"2025-03-07 14:05:09.5 +0000 UTC m=+12.3", "2025-03-07T14:05:09.5Z"},
      {"  2025-03-07 14:05:09 +0000 UTC  ", "2025-03-07T14:05:09Z"},
      {"2025-03-07 23:05:09 +0900 JST", "2025-03-07T23:05:09+09:00"},
      {"2025-03-07 06:05:09 -0800 PST", "2025-03-07T06:05:09-08:00"},
      {"2025-03-07 19:35:09 +0530 +0530", "2025-03-07T19:35:09+05:30"},
      {"2025-03-07 18:05:09 +0400 +04", "2025-03-07T18:05:09+04:00"},
      {"2025-03-07 14:05:09.1234567891 +0000 UTC", "2025-03-07T14:05:09.123456789Z"},
      // Rule 2: SQL timestamp forms, one trailing Z dropped, no offset meaning UTC.
      {"2025-03-07 14:05:09.123+02:00", "2025-03-07T14:05:09.123+02:00"},
      {"2025-03-07 14:05:09-07:00", "2025-03-07T14:05:09-07:00"},
      {"2025-03-07T14:05:09+02:00", "2025-03-07T14:05:09+02:00"},
      {"2025-03-07T14:05:09.987654321Z", "2025-03-07T14:05:09.987654321Z"},
      {"2025-03-07 14:05:09", "2025-03-07T14:05:09Z"},
      {"2025-03-07 14:05:09Z", "2025-03-07T14:05:09Z"},
      {"2025-03-07T14:05:09", "2025-03-07T14:05:09Z"},
      {"2025-03-07 14:05", "2025-03-07T14:05:00Z"},
      {"2025-03-07T14:05", "2025-03-07T14:05:00Z"},
      {"2025-03-07", "2025-03-07T00:00:00Z"},
      // Rule 3: not a time.
      {"", std::nullopt},
      {"yesterday", std::nullopt},
      {"2025-02-30 10:00:00", std::nullopt},
      {"2025-03-07 24:00:00", std::nullopt},
      {"2025-03-07 14:05:09 +0000", std::nullopt},
      {"2025-03-07 14:05:09 +0000 UTC extra", std::nullopt},
      {"2025-03-07 14:05:09ZZ", std::nullopt},
      {"2025-3-7 14:05:09", std::nullopt},
      {"2025-03-07 14:05:09 +0400 +4", std::nullopt},
  };
  for (const Case& c : cases) {
    auto t = parseStored(c.text);
    EXPECT_EQ(t.has_value(), c.rfc3339.has_value()) << c.text;
    if (t && c.rfc3339) {
      EXPECT_EQ(formatRfc3339Nano(*t), *c.rfc3339) << c.text;
    }
    // What the page sees: the RFC 3339 text, or the stored text unchanged.
    EXPECT_EQ(presentCreatedAt(c.text), c.rfc3339.value_or(c.text));
  }
}

TEST(TimeFmt, Rfc3339AndIdForms) {
  const Instant t = at(2025, 3, 7, 14, 5, 9, 123456700);
  EXPECT_EQ(formatRfc3339Nano(utcTime(t)), "2025-03-07T14:05:09.1234567Z");
  EXPECT_EQ(formatRfc3339(utcTime(t)), "2025-03-07T14:05:09Z");
  EXPECT_EQ(formatRfc3339(zoned(t, -(9 * 3600 + 1800), "")), "2025-03-07T04:35:09-09:30");
  // Only a zero offset is written as Z.
  EXPECT_EQ(formatRfc3339(zoned(t, 30, "LMT")), "2025-03-07T14:05:39+00:00");

  EXPECT_EQ(formatIdTime(utcTime(t)), "20250307140509.123456700");
  EXPECT_EQ(formatIdTime(utcTime(at(2025, 1, 2, 3, 4, 5))), "20250102030405.000000000");
  const std::string hash(64, 'a');
  std::string id = makeEntryId(hash, utcTime(t));
  EXPECT_EQ(id.size(), 89u);
  EXPECT_EQ(id, hash + "-20250307140509.123456700");

  struct Case {
    const char* text;
    std::optional<Instant> want;
    int offset;
  } cases[] = {
      {"2025-03-07T14:05:09Z", at(2025, 3, 7, 14, 5, 9), 0},
      {"2025-03-07T14:05:09.5+09:00", at(2025, 3, 7, 5, 5, 9, 500000000), 9 * 3600},
      {"2025-03-07T14:05:09-08:00", at(2025, 3, 7, 22, 5, 9), -8 * 3600},
      {"2025-03-07 14:05:09Z", std::nullopt, 0},
      {"2025-03-07T14:05:09", std::nullopt, 0},
      {"2025-03-07T14:05:09+0900", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    auto got = parseRfc3339(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->instant, *c.want) << c.text;
    EXPECT_EQ(got->offsetSeconds, c.offset) << c.text;
  }
}

// The zero time lies outside what a nanosecond instant holds: it is written and read as a
// marker, at any offset, while other out-of-range readings are not times.
TEST(TimeFmt, ZeroTime) {
  EXPECT_TRUE(Time{}.isZero());
  EXPECT_EQ(formatRfc3339(Time{}), "0001-01-01T00:00:00Z");
  EXPECT_EQ(formatStored(Time{}), "0001-01-01 00:00:00 +0000 UTC");
  for (const char* text : {"0001-01-01T00:00:00Z", "0001-01-01T09:00:00+09:00"}) {
    auto t = parseRfc3339(text);
    ASSERT_TRUE(t.has_value()) << text;
    EXPECT_TRUE(t->isZero()) << text;
  }
  auto stored = parseStored("0001-01-01 00:00:00 +0000 UTC");
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(stored->isZero());
  EXPECT_FALSE(parseRfc3339("0001-01-01T00:00:00.5Z").has_value());
  EXPECT_FALSE(parseRfc3339("1500-06-01T00:00:00Z").has_value());
  EXPECT_FALSE(parseStored("2300-01-01 00:00:00 +0000 UTC").has_value());
  EXPECT_FALSE(utcTime(at(2025, 1, 1, 0, 0, 0)).isZero());
}

// Local times carry their zone's offset and abbreviation, are written in that zone and read
// back as the same instant, east and west of UTC and across daylight saving time.
TEST(TimeFmt, LocalTimesEastAndWest) {
  struct Case {
    const char* zone;
    int month;
    const char* startOfDay;  // 00:00 local on the 6th of that month
    const char* utcNoon;     // 12:00 UTC on the 6th, read in the zone
  } cases[] = {
      {"Asia/Tokyo", 3, "2025-03-06 00:00:00 +0900 JST", "2025-03-06 21:00:00 +0900 JST"},
      {"America/Los_Angeles", 3, "2025-03-06 00:00:00 -0800 PST", "2025-03-06 04:00:00 -0800 PST"},
      {"America/Los_Angeles", 7, "2025-07-06 00:00:00 -0700 PDT", "2025-07-06 05:00:00 -0700 PDT"},
      {"UTC", 3, "2025-03-06 00:00:00 +0000 UTC", "2025-03-06 12:00:00 +0000 UTC"},
  };
  for (const Case& c : cases) {
    testing::ScopedEnv tz("TZ", c.zone);
    Time start = localTimeAt(2025, unsigned(c.month), 6, 0, 0, 0, 0);
    EXPECT_EQ(formatStored(start), c.startOfDay) << c.zone;
    Time noon = localTime(at(2025, unsigned(c.month), 6, 12, 0, 0));
    EXPECT_EQ(formatStored(noon), c.utcNoon) << c.zone;
    auto back = parseStored(formatStored(start));
    ASSERT_TRUE(back.has_value()) << c.zone;
    EXPECT_EQ(back->instant, start.instant) << c.zone;
    EXPECT_EQ(formatRfc3339(*back), formatRfc3339(start)) << c.zone;
    // Fractions of the last nanosecond of a day survive.
    Time end = localTimeAt(2025, unsigned(c.month), 6, 23, 59, 59, 999999999);
    EXPECT_EQ(formatStored(end).substr(0, 29),
              std::string(c.startOfDay).substr(0, 11) + "23:59:59.999999999");
  }
}

}  // namespace
}  // namespace brindlemoor::base
