/*
 * Implements the recording doubles and log helpers. A write or dialog call is stored in a list for
 * the test to inspect, and its result comes from a field the test sets beforehand. Emitted events
 * go through a mutex, so they can arrive on one thread while the test reads them on another.
 */
#include "support/app_doubles.h"

#include <gtest/gtest.h>

#include "app/service.h"

namespace brindlemoor::testing {

base::Status RecordingWriter::WriteText(std::string_view text) {
  // A failed write leaves no record, so the lists hold accepted content only.
  if (failure) return base::fail(*failure);
  texts.emplace_back(text);
  return {};
}

base::Status RecordingWriter::WriteImage(std::span<const std::uint8_t> png) {
  if (failure) return base::fail(*failure);
  // The bytes are kept with their length, so zero bytes inside the image survive.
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
  // The loop walks the copy that events() returns, so the lock is already released here.
  for (const Event& e : events()) names.push_back(e.name);
  return names;
}

std::vector<std::string> linesStartingWith(const LogCapture& logs, std::string_view prefix) {
  std::vector<std::string> out;
  for (const std::string& line : logs.lines()) {
    if (line.starts_with(prefix)) out.push_back(line);
  }
  return out;
}

std::string joined(const LogCapture& logs) {
  std::string out;
  for (const std::string& line : logs.lines()) out += line + "\n";
  return out;
}

std::string chooseImportFile(app::Service& service, FakeShell& shell, std::string path) {
  // Must be set before the pick, which asks the shell for its answer. It stays set for later
  // dialogs, save dialogs included.
  shell.dialogAnswer = path;
  auto picked = service.PickImportFile();
  EXPECT_TRUE(picked && *picked == path) << (picked ? *picked : picked.error().message());
  return path;
}

}  // namespace brindlemoor::testing
