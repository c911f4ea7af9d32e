// Under ThreadSanitizer only: one round trip through a throwaway HTTP server and client before
// any test runs.
//
// Debian's cpp-httplib is compiled without instrumentation. Its function-local statics (the set
// of method names a request line is checked against, among others) are built by whichever
// worker thread parses the first request, and another worker later reads them through the
// compiler's lock-free fast path, which TSan cannot see. Two connections opened at once on a
// fresh server then show as a race inside the library. Building those statics here, on a thread
// that is joined before any test's server exists, orders them before every later thread.

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BRINDLEMOOR_TSAN 1
#endif
#endif

#ifdef BRINDLEMOOR_TSAN

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

namespace {

class HttplibWarmUp : public ::testing::Environment {
 public:
  void SetUp() override {
    httplib::Server server;
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
        sink.write("x", 1);
        sink.done();
        return true;
      });
    });
    server.Post("/", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.body, "text/plain");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread listener([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
      httplib::Client client("127.0.0.1", port);
      client.Get("/", [](const char*, size_t) { return true; });
      client.Post("/", "{}", "application/json");
    }
    server.stop();
    listener.join();
  }
};

const auto* const warmUp = ::testing::AddGlobalTestEnvironment(new HttplibWarmUp);

}  // namespace

#endif
