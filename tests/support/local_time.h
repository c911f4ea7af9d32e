#pragma once
// Checks for text that must carry the local date or time: run in zones east and west of UTC,
// where a UTC (or wrong-zone) time fails.

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>

#include "support/scoped_env.h"

namespace brindlemoor::testing {

// strftime of the UTC time `offsetHours` away from now, that is the local time in a zone with
// that fixed offset.
inline std::string formatAtOffset(int offsetHours, const char* format) {
  const std::time_t shifted = std::time(nullptr) + offsetHours * 3600;
  std::tm utc{};
  ::gmtime_r(&shifted, &utc);
  char text[128];
  return std::string(text, std::strftime(text, sizeof text, format, &utc));
}

// Expects `read` to give the local time formatted by `format` in two fixed zones 25 hours apart
// (UTC+14 and UTC-11), whose local dates always differ. The time is taken before and after the
// read, so a second or a day turning over meanwhile passes.
inline void expectLocalTimeText(const std::function<std::string()>& read, const char* format) {
  struct Zone {
    const char* tz;
    int offsetHours;
  };
  for (const Zone zone : {Zone{"<+14>-14", 14}, Zone{"<-11>11", -11}}) {
    ScopedEnv tz("TZ", zone.tz);
    const std::string before = formatAtOffset(zone.offsetHours, format);
    const std::string got = read();
    const std::string after = formatAtOffset(zone.offsetHours, format);
    EXPECT_TRUE(got == before || got == after) << zone.tz << ": " << got << ", not " << before;
  }
}

}  // namespace brindlemoor::testing
