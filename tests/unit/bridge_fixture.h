#pragma once
// The page bridge over real HTTP on loopback, in front of a real service on a real vault file:
// a server started per test, clients that speak to it as the page does, and a reader for its
// event stream.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/service.h"
#include "bridge/events.h"
#include "bridge/server.h"
#include "clipboard/writer.h"
#include "platform/shell.h"
#include "storage_fixture.h"
#include "support/recording_window.h"

namespace brindlemoor::testing {

using namespace std::chrono_literals;

// A clipboard writer whose text writes run a hook the test sets (to block or to throw).
class HookWriter : public clipboard::ClipboardWriter {
 public:
  base::Status WriteText(std::string_view text) override {
    if (onText) onText(text);
    std::lock_guard lock(mu_);
    texts_.emplace_back(text);
    return {};
  }
  base::Status WriteImage(std::span<const std::uint8_t>) override { return {}; }
  std::vector<std::string> texts() const {
    std::lock_guard lock(mu_);
    return texts_;
  }
  std::function<void(std::string_view)> onText;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> texts_;
};

// The shell as the launcher wires it: events go to the bridge's hub; the save and open dialogs
// answer with what the test set (read on the server's worker threads, hence the lock).
class HubShell : public platform::Shell {
 public:
  explicit HubShell(bridge::EventHub& hub) : hub_(hub) {}
  void EmitEvent(std::string_view name,
                 const std::optional<nlohmann::ordered_json>& payload) override {
    hub_.Emit(name, payload);
  }
  base::Result<std::string> SaveFileDialog(const platform::SaveDialogOptions&) override {
    return answer();
  }
  base::Result<std::string> OpenFileDialog(const platform::OpenDialogOptions&) override {
    return answer();
  }
  void answerDialogsWith(std::string path) {
    std::lock_guard lock(mu_);
    answer_ = std::move(path);
  }

 private:
  std::string answer() const {
    std::lock_guard lock(mu_);
    return answer_;
  }

  bridge::EventHub& hub_;
  mutable std::mutex mu_;
  std::string answer_;
};

// Reads /api/events on a thread of its own and keeps every message.
class EventReader {
 public:
  EventReader(int port, httplib::Headers headers) : client_("127.0.0.1", port) {
    client_.set_read_timeout(10s);
    thread_ = std::thread([this, headers = std::move(headers)] {
      auto result = client_.Get(
          "/api/events", headers,
          [this](const httplib::Response& response) {
            std::lock_guard lock(mu_);
            status_ = response.status;
            headers_ = response.headers;
            changed_.notify_all();
            return true;
          },
          [this](const char* data, size_t size) {
            std::lock_guard lock(mu_);
            raw_.append(data, size);
            changed_.notify_all();
            return !stopping_;
          });
      std::lock_guard lock(mu_);
      if (status_ == 0) status_ = result ? result->status : -1;
      ended_ = true;
      changed_.notify_all();
    });
  }
  ~EventReader() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    client_.stop();
    thread_.join();
  }

  // The status once the response has begun (the subscription exists from then on); -1 when
  // the request failed.
  int waitForStatus() {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, 10s, [this] { return status_ != 0; });
    return status_;
  }
  // The JSON text of each data message so far, waiting (bounded) until there are `count`.
  std::vector<std::string> waitForEvents(size_t count) {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, 10s, [&] { return messages("data: ").size() >= count || ended_; });
    return messages("data: ");
  }
  // The comment messages seen, waiting (bounded) until there is at least one.
  std::vector<std::string> waitForComments() {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, 10s, [&] { return !messages(": ").empty() || ended_; });
    return messages(": ");
  }
  // True once the server has ended the stream (bounded wait).
  bool waitForEnd() {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 10s, [this] { return ended_; });
  }
  std::string header(const std::string& name) {
    std::lock_guard lock(mu_);
    auto it = headers_.find(name);
    return it == headers_.end() ? std::string() : it->second;
  }

 private:
  // The messages (blocks ending in a blank line) that begin with `prefix`, prefix removed.
  std::vector<std::string> messages(std::string_view prefix) const {
    std::vector<std::string> out;
    size_t at = 0, end;
    while ((end = raw_.find("\n\n", at)) != std::string::npos) {
      std::string_view message(raw_.data() + at, end - at);
      if (message.starts_with(prefix)) out.emplace_back(message.substr(prefix.size()));
      at = end + 2;
    }
    return out;
  }

  httplib::Client client_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::string raw_;
  httplib::Headers headers_;
  int status_ = 0;
  bool ended_ = false, stopping_ = false;
};

class BridgeTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    service =
        std::make_unique<app::Service>(*store, &keys, nullptr, nullptr, "1.2.3", writer, imagesDir);
    service->SetContext(&shell);
    start(&window);
  }
  void TearDown() override {
    if (server) server->Stop();
    server.reset();
    service.reset();
    StoreTest::TearDown();
  }

  // (Re)starts the bridge with the given window and page files.
  void start(platform::WindowControl* withWindow, std::span<const bridge::PageFile> files = {}) {
    if (server) server->Stop();
    auto started = bridge::Server::Start({.service = service.get(),
                                          .events = &hub,
                                          .window = withWindow,
                                          .pageFiles = files,
                                          .eventKeepAlive = 200ms,
                                          .headerTimeout = headerTimeout,
                                          .codeClock = codeClock});
    ASSERT_TRUE(started) << started.error().message();
    server = std::move(*started);
    port = server->port();
  }

  std::unique_ptr<httplib::Client> client() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
    // Only a bound on a hung server: a 16 MiB body takes seconds under a sanitizer on a busy
    // machine, and a tighter bound failed such a call that the server was still answering.
    c->set_read_timeout(60s);
    c->set_write_timeout(60s);
    return c;
  }
  // The headers the page sends: the token, and its own origin as a browser adds it.
  httplib::Headers pageHeaders() const {
    return {{"X-Brindlemoor-Token", server->token()},
            {"Origin", "http://127.0.0.1:" + std::to_string(port)}};
  }
  httplib::Result call(std::string_view operation, const std::string& body) const {
    return call(operation, body, pageHeaders());
  }
  httplib::Result call(std::string_view operation, const std::string& body,
                       const httplib::Headers& headers) const {
    return client()->Post("/api/call/" + std::string(operation), headers, body, "application/json");
  }
  bool entryExists(const std::string& id) {
    return raw->count("SELECT COUNT(*) FROM clipboard_entries WHERE id = ?", {id}) == 1;
  }

  HookWriter writer;
  bridge::EventHub hub;
  HubShell shell{hub};
  RecordingWindow window;
  std::unique_ptr<app::Service> service;
  std::unique_ptr<bridge::Server> server;
  int port = 0;
  std::chrono::milliseconds headerTimeout = 5s;  // for the bridge of the next start()
  bridge::OpeningCodes::Clock codeClock;          // the same; null takes the steady clock
};

}  // namespace brindlemoor::testing
