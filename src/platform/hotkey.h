#pragma once
// A system-wide hotkey and the window lookup that bringing the program forward needs.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"

namespace brindlemoor::platform {

enum Modifier : unsigned { kModAlt = 0x1, kModControl = 0x2, kModShift = 0x4 };

class Hotkey {
 public:
  virtual ~Hotkey() = default;
  // Claims the combination system-wide; fails when another program holds it.
  virtual base::Status Register() = 0;
  // Blocks until the next press and returns true, or returns false once `ctx` is cancelled.
  virtual bool WaitForPress(const base::Context& ctx) = 0;
  virtual void Unregister() = 0;
};

// `modifiers` is a set of Modifier bits, `key` an upper-case letter.
base::Result<std::unique_ptr<Hotkey>> NewHotkey(unsigned modifiers, char key);

// A top-level window found by its exact title, shown or hidden; nothing when there is none.
std::optional<unsigned long> FindWindowByTitle(const std::string& title);
// Restores, shows and raises a window of another program (ours goes through WindowControl).
void RestoreForeignWindow(unsigned long nativeId);

}  // namespace brindlemoor::platform
