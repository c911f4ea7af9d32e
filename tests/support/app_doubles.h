#pragma once
// Test doubles for the application service: a clipboard writer that records and a shell with
// scripted dialogs that records events; helpers over captured log lines.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "clipboard/writer.h"
#include "platform/shell.h"
#include "support/log_capture.h"

namespace brindlemoor::app {
class Service;
}

namespace brindlemoor::testing {

class RecordingWriter : public clipboard::ClipboardWriter {
 public:
  base::Status WriteText(std::string_view text) override;
  base::Status WriteImage(std::span<const std::uint8_t> png) override;

  std::vector<std::string> texts;
  std::vector<std::string> images;
  std::optional<base::Error> failure;  // returned by both writes when set
};

class FakeShell : public platform::Shell {
 public:
  struct Event {
    std::string name;
    std::optional<nlohmann::ordered_json> payload;
  };

  void EmitEvent(std::string_view name,
                 const std::optional<nlohmann::ordered_json>& payload) override;
  base::Result<std::string> SaveFileDialog(const platform::SaveDialogOptions& options) override;
  base::Result<std::string> OpenFileDialog(const platform::OpenDialogOptions& options) override;

  std::vector<Event> events() const;
  std::vector<std::string> eventNames() const;

  // What the dialogs answer: a path ("" = cancelled) or an error.
  base::Result<std::string> dialogAnswer = std::string();
  std::vector<platform::SaveDialogOptions> saveDialogs;
  std::vector<platform::OpenDialogOptions> openDialogs;

 private:
  mutable std::mutex mu_;
  std::vector<Event> events_;
};

// The user choosing `path` in the service's import dialog, which `shell` (the service's shell)
// answers: from then on the service reads that file. Returns `path`.
std::string chooseImportFile(app::Service& service, FakeShell& shell, std::string path);

// The captured log lines that start with `prefix`, and all of them joined by line breaks.
std::vector<std::string> linesStartingWith(const LogCapture& logs, std::string_view prefix);
std::string joined(const LogCapture& logs);

}  // namespace brindlemoor::testing
