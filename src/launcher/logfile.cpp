/*
 * Names the day's log file and opens it; the descriptor passes to the process logger and is not
 * closed here.
 */
#include "launcher/logfile.h"

#include <fcntl.h>

#include <cerrno>
#include <ctime>

#include "base/fileio.h"
#include "base/logger.h"
#include "base/timefmt.h"

namespace brindlemoor::launcher {

std::filesystem::path logFilePath(const std::filesystem::path& logsDir) {
  std::time_t now = std::time(nullptr);
  std::tm local = base::localCalendar(now);
  char name[64];
  std::strftime(name, sizeof name, "Brindlemoor-%Y-%m-%d.log", &local);
  return logsDir / name;
}

base::Result<std::filesystem::path> attachLogFile(const std::filesystem::path& logsDir) {
  std::filesystem::path path = logFilePath(logsDir);
  // O_APPEND puts each write at the file's end, so launches on one day share it without
  // overwriting. O_CREAT makes no folders: logsDir must exist.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return base::fail(base::osError("open", path, errno));
  base::Logger::instance().attachFile(fd);
  return path;
}

}  // namespace brindlemoor::launcher
