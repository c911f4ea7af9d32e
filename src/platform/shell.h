#pragma once
// The desktop shell as the application service uses it: events to the page and the native
// file dialogs. The launcher hands the service one Shell once the window exists; until then the
// service has none and reports "not ready" where it needs one.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace brindlemoor::platform {

// One entry of a dialog's file-type list, e.g. {"Clip Bundle (*.clipbundle)", "*.clipbundle"}.
struct FileFilter {
  std::string DisplayName;
  std::string Pattern;
};

struct SaveDialogOptions {
  std::string Title;
  std::string DefaultFilename;  // no default directory: the shell's own choice
  std::vector<FileFilter> Filters;
};

struct OpenDialogOptions {
  std::string Title;  // no default directory and no default file name
  std::vector<FileFilter> Filters;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Sends the named event to the page, with `payload` when given. Never blocks on the page and
  // may be called from any thread.
  virtual void EmitEvent(std::string_view name,
                         const std::optional<nlohmann::ordered_json>& payload = std::nullopt) = 0;

  // Shows the native save dialog and blocks until it closes: the chosen path, an empty path when
  // the user cancelled, or the dialog's error.
  virtual base::Result<std::string> SaveFileDialog(const SaveDialogOptions& options) = 0;

  // Shows the native open dialog and blocks until it closes: the chosen path, an empty path when
  // the user cancelled, or the dialog's error.
  virtual base::Result<std::string> OpenFileDialog(const OpenDialogOptions& options) = 0;
};

}  // namespace brindlemoor::platform
