#pragma once
// A named pipe for tests of code that must refuse one rather than wait on it, and a bounded way
// to make such a call: a call that blocks on the pipe is freed instead of hanging the test run.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <utility>

namespace brindlemoor::testing {

class Fifo {
 public:
  explicit Fifo(std::filesystem::path path) : path_(std::move(path)) {
    ok_ = ::mkfifo(path_.c_str(), 0600) == 0;
  }
  bool ok() const { return ok_; }
  const std::filesystem::path& path() const { return path_; }

  // Runs `call` on a thread of its own and returns its result, or nothing when it was still
  // blocked after a generous bound: the pipe is then opened from both ends, which lets any open,
  // read or small write on it finish, so the test fails instead of hanging.
  template <class T>
  std::optional<T> callWithoutBlocking(std::function<T()> call) const {
    std::packaged_task<T()> task(std::move(call));
    std::future<T> result = task.get_future();
    std::thread runner(std::move(task));
    if (result.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
      runner.join();
      return result.get();
    }
    const int both = ::open(path_.c_str(), O_RDWR | O_NONBLOCK);      // frees an open of either end
    const int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);  // takes a small write
    if (both >= 0) ::close(both);  // with no writer left a read sees the end
    runner.join();
    if (reader >= 0) ::close(reader);
    return std::nullopt;
  }

 private:
  std::filesystem::path path_;
  bool ok_ = false;
};

}  // namespace brindlemoor::testing
