#pragma once
// Collects the messages the process logger receives while the object lives.

#include <mutex>
#include <string>
#include <vector>

#include "base/logger.h"

namespace brindlemoor::testing {

class LogCapture {
 public:
  LogCapture() {
    base::Logger::instance().setTap([this](std::string_view message) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(message);
    });
  }
  ~LogCapture() { base::Logger::instance().setTap({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace brindlemoor::testing
