#pragma once
// Where the page is shown. In the program's window the file dialogs are native; in a browser
// (`--serve`, or no display for a window) there are none, and bundles travel as downloads and
// uploads instead.

namespace brindlemoor::app {

enum class PageHost { Window, Browser };

}  // namespace brindlemoor::app
