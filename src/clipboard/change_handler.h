#pragma once
// What one clipboard change notification does: skip the echo of the program's own write, then
// hand on a new image, else a new text. Repeats of the last image or text are not handed on.

#include <string>

#include "clipboard/clipboard.h"

namespace brindlemoor::clipboard {

class ClipboardChangeHandler {
 public:
  ClipboardChangeHandler(Clipboard& clipboard, TextHandler onText, ImageHandler onImage);

  // Handles one notification. Never throws: a fault while reading or inside a handler is
  // logged as "[clipboard] recovered from panic: %v" and ends this run only.
  void operator()();

 private:
  void handle();

  Clipboard& clipboard_;
  TextHandler onText_;
  ImageHandler onImage_;
  std::string lastImageHash_;
  std::string lastTextHash_;
};

}  // namespace brindlemoor::clipboard
