#pragma once
// For the test tools that play other applications: SIGTERM and SIGINT, blocked, arrive on a
// descriptor that the tool polls beside its X connection, so that it ends cleanly between
// events.

#include <signal.h>
#include <sys/signalfd.h>

namespace brindlemoor::testtools {

inline int terminationSignalFd() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  return signalfd(-1, &signals, SFD_CLOEXEC);
}

}  // namespace brindlemoor::testtools
