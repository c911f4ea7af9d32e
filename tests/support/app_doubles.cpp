#include "support/app_doubles.h"

#include <cstdlib>
#include <ctime>
#include <random>

#include "base/logger.h"

namespace brindlemoor::testing {

base::Status RecordingWriter::WriteText(std::string_view text) {
  if (failure) return base::fail(*failure);
  texts.emplace_back(text);
  return {};
}

base::Status RecordingWriter::WriteImage(std::span<const std::uint8_t> png) {
  if (failure) return base::fail(*failure);
  images.emplace_back(reinterpret_cast<const char*>(png.data()), png.size());
  return {};
}

void FakeShell::EmitEvent(std::string_view name,
                          const std::optional<nlohmann::ordered_json>& payload) {
  std::lock_guard lock(mu_);
  events_.push_back({std::string(name), payload});
}

base::Result<std::string> FakeShell::SaveFileDialog(const platform::SaveDialogOptions& options) {
  saveDialogs.push_back(options);
  return dialogAnswer;
}

base::Result<std::string> FakeShell::OpenFileDialog(const platform::OpenDialogOptions& options) {
  openDialogs.push_back(options);
  return dialogAnswer;
}

std::vector<FakeShell::Event> FakeShell::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<std::string> FakeShell::eventNames() const {
  std::vector<std::string> names;
  for (const Event& e : events()) names.push_back(e.name);
  return names;
}

LogCapture::LogCapture() {
  base::Logger::instance().setTap([this](std::string_view message) {
    std::lock_guard lock(mu_);
    lines_.emplace_back(message);
  });
}

LogCapture::~LogCapture() { base::Logger::instance().setTap({}); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

std::vector<std::string> LogCapture::linesStartingWith(std::string_view prefix) const {
  std::vector<std::string> out;
  for (const std::string& line : lines()) {
    if (line.starts_with(prefix)) out.push_back(line);
  }
  return out;
}

std::string LogCapture::joined() const {
  std::string out;
  for (const std::string& line : lines()) out += line + "\n";
  return out;
}

TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() /
          ("brindlemoor-test-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ScopedTimeZone::ScopedTimeZone(const char* zone) {
  if (const char* old = std::getenv("TZ")) previous_ = old;
  ::setenv("TZ", zone, 1);
  ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (previous_) {
    ::setenv("TZ", previous_->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace brindlemoor::testing
