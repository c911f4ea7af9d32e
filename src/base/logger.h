#pragma once
// The process-wide logger. Each line is "YYYY/MM/DD HH:MM:SS message\n" in local time. Lines go
// to standard error until a log file is attached; from then on to standard output (when the
// process has one) and to the file. A failed standard-output write never costs the file its line.

#include <fmt/format.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace brindlemoor::base {

class Logger {
 public:
  using Tap = std::function<void(std::string_view message)>;

  static Logger& instance();

  void log(std::string_view message);
  // Like log, but never to standard output: for a line whose own undated form has already gone
  // there (printToStdout), so that the log file keeps it too. Before a file is attached it goes
  // to standard error, like every line.
  void logToFile(std::string_view message);
  // Writes `line` and a line break to standard output only, never to the log file, without the
  // date prefix and without the tap; it cannot land in the middle of a log line.
  void printToStdout(std::string_view line);

  // From now on write to standard output and append to `fileFd` (the logger owns the descriptor).
  void attachFile(int fileFd);
  // Back to standard error only; closes an attached file.
  void detachFile();
  // Observes every message (without the date prefix) besides the normal outputs; for diagnostics
  // and tests. An empty function removes the tap.
  void setTap(Tap tap);

 private:
  Logger() = default;
  void write(std::string_view message, bool toStdout);
  std::mutex mu_;
  int fileFd_ = -1;
  Tap tap_;
};

// "YYYY/MM/DD HH:MM:SS " for the current local time.
std::string localLogPrefix();

inline void log(std::string_view message) { Logger::instance().log(message); }

template <class... Args>
void logf(fmt::format_string<Args...> format, Args&&... args) {
  Logger::instance().log(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace brindlemoor::base
