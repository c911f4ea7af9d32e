#include "launcher/launcher.h"
#include "launcher/version.h"

int main() { return brindlemoor::launcher::Run(brindlemoor::launcher::versionText()); }
