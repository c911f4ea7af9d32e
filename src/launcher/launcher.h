#pragma once

namespace brindlemoor::launcher {
int Main();
}
