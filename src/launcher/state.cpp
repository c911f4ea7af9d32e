#include "launcher/state.h"

#include "platform/shell.h"

namespace brindlemoor::launcher {

std::atomic<storage::Store*> globalStore{nullptr};
std::atomic<platform::Shell*> shellCtx{nullptr};
std::atomic<bool> windowVisible{true};

void emitRefresh() {
  if (platform::Shell* shell = shellCtx.load(std::memory_order_acquire)) {
    shell->EmitEvent("clipboard:refresh");
  }
}

}  // namespace brindlemoor::launcher
