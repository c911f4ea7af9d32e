#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/linux/session_bus.h"

namespace brindlemoor::platform {
namespace {

// SIGINT and SIGTERM are turned into a byte on this pipe by their handler, whichever thread
// they land on (libraries start threads of their own with signal masks of their own, so
// blocking the signals and waiting for them on one thread cannot be relied on). The byte is the
// signal's number.
int gSignalPipe[2] = {-1, -1};

void onTerminationSignal(int signal) {
  const int saved = errno;
  const auto byte = static_cast<char>(signal);
  (void)!::write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

// Waits up to `timeoutMs` (negative: for ever) for a termination signal, or until `wakeFd`
// (ignored when -1) becomes readable; the signal's number, or 0 when none came.
int waitForSignal(int wakeFd, int timeoutMs) {
  pollfd p[2] = {{gSignalPipe[0], POLLIN, 0}, {wakeFd, POLLIN, 0}};
  if (::poll(p, 2, timeoutMs) <= 0 || p[0].revents == 0) return 0;
  unsigned char byte = 0;
  // Another watch may have taken the byte first; the pipe does not block.
  return ::read(gSignalPipe[0], &byte, 1) == 1 ? byte : 0;
}

// Runs `onSignal` with the signal's number on a thread of its own when one comes. Stopping the
// thread wakes its wait at once; a signal taken just as the watch stops is handed back to the
// pipe for the next one.
std::jthread watch(std::function<void(int)> onSignal) {
  return std::jthread([onSignal = std::move(onSignal)](std::stop_token stop) {
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    int signal = 0;
    {
      std::stop_callback wakeOnStop(stop, [wake] {
        const std::uint64_t one = 1;
        if (wake >= 0) (void)!::write(wake, &one, sizeof one);
      });
      // Without an eventfd the wait looks at the stop request five times a second.
      while (signal == 0 && !stop.stop_requested())
        signal = waitForSignal(wake, wake >= 0 ? -1 : 200);
    }
    if (wake >= 0) ::close(wake);
    if (signal == 0) return;
    if (stop.stop_requested()) {
      onTerminationSignal(signal);
      return;
    }
    onSignal(signal);
  });
}

std::string_view signalName(int signal) { return signal == SIGINT ? "SIGINT" : "SIGTERM"; }

}  // namespace

void createSystemMutex() {}

void prepareProcess() {
  // A process started without standard streams would hand their descriptors to the next files
  // it opens (the log file, the vault); park them on /dev/null first.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1) {
      int null = ::open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
      }
    }
  }
  signal(SIGPIPE, SIG_IGN);
  // Without a session bus no accessibility service can be reached: the toolkit's bridge is
  // left out, and nothing may have a bus autolaunched that outlives the program.
  if (!requireSessionBus()) {
    setenv("NO_AT_BRIDGE", "1", 0);
    disableSessionBusAutolaunch();
  }
  if (gSignalPipe[0] < 0 && ::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
  }
}

std::jthread watchTerminationSignals(std::function<void()> onSignal) {
  return watch([onSignal = std::move(onSignal)](int) { onSignal(); });
}

std::jthread endOnTerminationSignal(std::function<void(std::string_view signalName)> beforeEnd) {
  return watch([beforeEnd = std::move(beforeEnd)](int signal) {
    if (beforeEnd) beforeEnd(signalName(signal));
    // The signal's own default action ends the process, whichever thread raises it.
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    std::_Exit(128 + signal);  // not reached
  });
}

void requestEnd() { onTerminationSignal(SIGTERM); }

void waitForTerminationSignal() {
  while (waitForSignal(-1, -1) == 0) {
  }
}

}  // namespace brindlemoor::platform
