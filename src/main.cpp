#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "launcher/version.h"

int main(int argc, char** argv) {
  brindlemoor::launcher::RunOptions options;
  for (int i = 1; i < argc; ++i) {
    options.Args.emplace_back(argv[i]);
    if (options.Args.back() == "--serve") options.ServeOnly = true;
  }
  return brindlemoor::launcher::Run(brindlemoor::launcher::versionText(), options);
}
