#include "launcher/launcher.h"

namespace brindlemoor::launcher {
int Main() { return 0; }
}  // namespace brindlemoor::launcher
