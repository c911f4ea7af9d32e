#pragma once
// What one clipboard change notification does: skip the echo of the program's own write, then
// hand on a new image, else a new text. Repeats of the last image or text are not handed on.
// A copy whose source marked it as concealed, or whose owner is too slow to hand it over, is
// skipped with one log line.

#include <chrono>
#include <stop_token>
#include <string>

#include "clipboard/clipboard.h"

namespace brindlemoor::clipboard {

struct ChangeHandlerOptions {
  // Ends the reads of a copy at once when requested (the program is shutting down).
  std::stop_token stop;
  // How long the reads of one copy may take together, however steadily its owner sends.
  std::chrono::milliseconds copyTimeout{5000};
};

class ClipboardChangeHandler {
 public:
  ClipboardChangeHandler(Clipboard& clipboard, TextHandler onText, ImageHandler onImage,
                         ChangeHandlerOptions options = {});

  // Handles one notification. Never throws: a fault while reading or inside a handler is
  // logged as "[clipboard] recovered from panic: {}" and ends this run only.
  void operator()();

 private:
  void handle();
  // True when `err` ends the handling of this copy (logged once where the user should know).
  bool skipsTheCopy(const base::Error& err);
  // A copy that was not handed on still replaces the last one, as if it had been: the same text
  // or picture copied again afterwards is captured again.
  void forgetLastCopy();

  Clipboard& clipboard_;
  TextHandler onText_;
  ImageHandler onImage_;
  ChangeHandlerOptions options_;
  std::string lastImageHash_;
  std::string lastTextHash_;
};

}  // namespace brindlemoor::clipboard
