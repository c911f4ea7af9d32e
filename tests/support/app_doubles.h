#pragma once
// Test doubles for the application service: a clipboard writer that records, a shell with
// scripted dialogs that records events, a log tap and a temporary folder.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "clipboard/writer.h"
#include "platform/shell.h"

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

// Collects every log message (without the date prefix) while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  // Only the lines that start with `prefix`.
  std::vector<std::string> linesStartingWith(std::string_view prefix) const;
  std::string joined() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Sets TZ for the lifetime of the object and restores the previous value.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace brindlemoor::testing
