#include "base/logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "base/timefmt.h"

namespace brindlemoor::base {
namespace {

// Writes all of `data`, retrying short writes; gives up quietly on an error.
void writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
}

bool hasStdout() { return ::fcntl(STDOUT_FILENO, F_GETFD) != -1; }

}  // namespace

Logger& Logger::instance() {
  static Logger logger;
  return logger;
}

std::string localLogPrefix() {
  std::time_t now = std::time(nullptr);
  std::tm local = base::localCalendar(now);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
  return buf;
}

void Logger::log(std::string_view message) { write(message, true); }

void Logger::logToFile(std::string_view message) { write(message, false); }

void Logger::write(std::string_view message, bool toStdout) {
  std::string line = localLogPrefix();
  line.append(message);
  line.push_back('\n');
  std::lock_guard lock(mu_);
  if (fileFd_ < 0) {
    writeAll(STDERR_FILENO, line);
  } else {
    // With no standard output at start, the file itself may have been given descriptor 1.
    if (toStdout && fileFd_ != STDOUT_FILENO && hasStdout()) writeAll(STDOUT_FILENO, line);
    writeAll(fileFd_, line);
  }
  if (tap_) tap_(message);
}

void Logger::printToStdout(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::lock_guard lock(mu_);
  // With no standard output at start, descriptor 1 may be the log file itself.
  if (fileFd_ != STDOUT_FILENO && hasStdout()) writeAll(STDOUT_FILENO, text);
}

void Logger::attachFile(int fileFd) {
  std::lock_guard lock(mu_);
  if (fileFd_ >= 0 && fileFd_ != fileFd) ::close(fileFd_);
  fileFd_ = fileFd;
}

void Logger::detachFile() {
  std::lock_guard lock(mu_);
  if (fileFd_ >= 0) ::close(fileFd_);
  fileFd_ = -1;
}

void Logger::setTap(Tap tap) {
  std::lock_guard lock(mu_);
  tap_ = std::move(tap);
}

}  // namespace brindlemoor::base
