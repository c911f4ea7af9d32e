#include "launcher/launcher.h"

int main() { return brindlemoor::launcher::Main(); }
