/*
 * Switches start at login on or off by writing, reading or deleting one desktop entry in the
 * user's autostart folder. The file is the only state: nothing is cached, so an edit made by hand
 * or by another tool shows at the next query. Each call on the object from NewStartAtLogin() works
 * out the folder and the program's path again, builds a short-lived XdgAutostart from them and
 * passes the call on.
 */
#include "platform/linux/xdg_autostart.h"

#include <fmt/format.h>

#include <cstdlib>
#include <sstream>
#include <system_error>

#include "base/fileio.h"
#include "base/paths.h"
#include "base/text.h"

namespace brindlemoor::platform {
namespace {

constexpr const char* kFileName = "brindlemoor.desktop";
// An autostart file is at most a few hundred bytes; anything far larger is not ours to parse.
constexpr std::uint64_t kMaxFileBytes = 64 * 1024;

// True when a line "key=value" of the file's main group switches the entry off.
bool disables(std::string_view line) {
  // Splits at the first '=' and trims both sides, so "Hidden = true" counts, while "#Hidden=true"
  // has the key "#Hidden" and does not. The comparison is case-sensitive.
  auto eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  std::string_view key = base::trimSpace(line.substr(0, eq));
  std::string_view value = base::trimSpace(line.substr(eq + 1));
  return (key == "Hidden" && value == "true") ||
         (key == "X-GNOME-Autostart-enabled" && value == "false");
}

// The path of the running program, as the kernel knows it.
std::string ownExecutable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the bare name leaves finding the program to a PATH search.
  return ec ? std::string("brindlemoor") : base::pathToUtf8(path);
}

}  // namespace

std::string desktopExecArgument(std::string_view argument) {
  std::string escaped;
  // An empty argument needs the quotes, or it would vanish from the command line.
  bool quote = argument.empty();
  for (char c : argument) {
    switch (c) {
      case '"':
      case '`':
      case '$':
      case '\\':
        escaped += '\\';
        escaped += c;
        quote = true;
        break;
      case '%':
        // A single '%' would start a field code in an Exec value. Doubling needs no quotes: 50%
        // becomes 50%%.
        escaped += "%%";
        break;
      case ' ':
      case '\t':
      case '\n':
      case '\'':
      case '>':
      case '<':
      case '~':
      case '|':
      case '&':
      case ';':
      case '*':
      case '?':
      case '#':
      case '(':
      case ')':
        escaped += c;
        quote = true;
        break;
      default:
        escaped += c;
    }
  }
  return quote ? "\"" + escaped + "\"" : escaped;
}

XdgAutostart::XdgAutostart(std::filesystem::path autostartDir, std::string executable)
    : dir_(std::move(autostartDir)), file_(dir_ / kFileName), executable_(std::move(executable)) {}

base::Result<bool> XdgAutostart::Enabled() {
  std::error_code ec;
  if (!std::filesystem::exists(file_, ec)) {
    // exists() also gives false when the check itself fails; ec tells that apart from a missing
    // file, which simply means off.
    if (ec) return base::fail(fmt::format("reading {}: {}", base::pathToUtf8(file_), ec.message()));
    return false;
  }
  auto text = base::readFile(file_, kMaxFileBytes);
  if (!text) return base::fail(text.error());
  std::istringstream lines(*text);
  std::string line;
  bool inMainGroup = false;
  while (std::getline(lines, line)) {
    std::string_view trimmed = base::trimSpace(line);
    // Each group header sets the flag anew, so a Hidden=true in some other group is ignored.
    if (trimmed.starts_with('[')) inMainGroup = trimmed == "[Desktop Entry]";
    if (inMainGroup && disables(trimmed)) return false;
  }
  return true;
}

base::Status XdgAutostart::SetEnabled(bool enabled) {
  if (!enabled) {
    std::error_code ec;
    // remove() reports no error for a file that is already gone, so switching off twice succeeds.
    std::filesystem::remove(file_, ec);
    if (ec) return base::fail(fmt::format("removing {}: {}", base::pathToUtf8(file_), ec.message()));
    return {};
  }
  if (auto made = base::makeDirs(dir_, 0700); !made) return made;
  // The whole entry is replaced, so a Hidden=true added by someone else disappears and Enabled()
  // then finds nothing that disables it.
  const std::string entry = fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Brindlemoor\n"
      "Comment=Keeps what you copy in a local, searchable vault\n"
      "Exec={} {}\n"
      "Icon=brindlemoor\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      desktopExecArgument(executable_), kStartHiddenOption);
  return base::writeFileAtomic(file_, entry, 0644);
}

base::Result<std::filesystem::path> xdgAutostartDir() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative value is passed over: XDG_CONFIG_HOME=cfg with HOME=/home/u gives
  // /home/u/.config/autostart.
  if (config != nullptr && config[0] == '/') return base::pathFromUtf8(config) / "autostart";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return base::pathFromUtf8(home) / ".config" / "autostart";
  return base::fail("no configuration folder: neither XDG_CONFIG_HOME nor HOME is set");
}

namespace {

// Finds the folder when asked, so a change of XDG_CONFIG_HOME or HOME is followed.
class UserAutostart final : public StartAtLogin {
 public:
  base::Result<bool> Enabled() override {
    auto entry = current();
    if (!entry) return base::fail(entry.error());
    return entry->Enabled();
  }
  base::Status SetEnabled(bool enabled) override {
    auto entry = current();
    if (!entry) return base::fail(entry.error());
    return entry->SetEnabled(enabled);
  }

 private:
  base::Result<XdgAutostart> current() {
    auto dir = xdgAutostartDir();
    if (!dir) return base::fail(dir.error());
    return XdgAutostart(*dir, ownExecutable());
  }
};

}  // namespace

std::unique_ptr<StartAtLogin> NewStartAtLogin() { return std::make_unique<UserAutostart>(); }

}  // namespace brindlemoor::platform
