/*
 * Asks for the system clipboard backend with DISPLAY unset and then with a display that cannot be
 * opened, and checks that each failure comes back as an error with its own message.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/clipboard_backend.h"

namespace brindlemoor::platform {
namespace {

// Sets DISPLAY for one test and puts the old value back.
class DisplayVariable {
 public:
  explicit DisplayVariable(const char* value) {
    // Copied into a string at once, because the pointer from getenv may not survive the setenv or
    // unsetenv below. An unset variable leaves old_ empty and is unset again afterwards.
    if (const char* old = std::getenv("DISPLAY")) old_ = old;
    if (value != nullptr) {
      setenv("DISPLAY", value, 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
  ~DisplayVariable() {
    if (old_) {
      setenv("DISPLAY", old_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(SystemClipboardBackend, WithoutADisplayTheFactoryFailsClearly) {
  {
    DisplayVariable display(nullptr);
    auto backend = NewSystemClipboardBackend();
    ASSERT_FALSE(backend.has_value());
    EXPECT_EQ(backend.error().message(), "no X display: DISPLAY is not set");
  }
  {
    DisplayVariable display(":4711");  // nothing listens there
    auto backend = NewSystemClipboardBackend();
    ASSERT_FALSE(backend.has_value());
    EXPECT_EQ(backend.error().message(), "cannot open X display :4711");
  }
}

}  // namespace
}  // namespace brindlemoor::platform
