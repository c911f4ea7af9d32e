// Another Windows application, for the tests of the Windows program under wine: it plays the
// programs that get in the way of a clipboard manager.
//
// Usage: other_app text TEXT [HOLD_MS]   puts TEXT on the clipboard as CF_UNICODETEXT
//        other_app dib FILE [HOLD_MS]    puts FILE's bytes on the clipboard as CF_DIB
//        other_app hold MS               holds the clipboard open for MS milliseconds
//        other_app lock FILE MS          opens FILE, shared with no one, for MS milliseconds
//        other_app close TITLE           asks the top-level window titled TITLE to close, as its
//                                        close button does
// With HOLD_MS, the clipboard is opened again at once after the change and held that long, as
// a program that reads what was just copied does. It prints "held" once it holds the clipboard
// or the file, and "done" at the end; a failure gives a message on standard error and status 2.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "other_app: %s (error %lu)\n", what, GetLastError());
  return 2;
}

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

bool openClipboard() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (OpenClipboard(nullptr)) return true;
    Sleep(10);
  }
  return false;
}

// Replaces the clipboard's content with one block of `format`.
int setClipboard(UINT format, const void* bytes, std::size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (block == nullptr) return fail("GlobalAlloc");
  std::memcpy(GlobalLock(block), bytes, size);
  GlobalUnlock(block);
  if (!openClipboard()) return fail("OpenClipboard");
  EmptyClipboard();
  const bool set = SetClipboardData(format, block) != nullptr;
  CloseClipboard();
  if (!set) return fail("SetClipboardData");
  return 0;
}

int holdClipboard(int ms) {
  // Opened for a window: wine lets a second opener without a window share a hold without one.
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                nullptr);
  if (!OpenClipboard(window)) return fail("OpenClipboard to hold it");
  say("held");
  Sleep(static_cast<DWORD>(ms));
  CloseClipboard();
  return 0;
}

std::wstring wide(const char* text) {
  int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
  return out;  // with its terminator, as CF_UNICODETEXT wants
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(
        stderr,
        "usage: other_app text TEXT [HOLD_MS] | dib FILE [HOLD_MS] | hold MS | lock FILE MS | "
        "close TITLE\n");
    return 2;
  }
  const std::string mode = argv[1];
  const int ms = argc > 3 ? std::atoi(argv[3]) : 0;
  int status = 0;
  if (mode == "text") {
    std::wstring text = wide(argv[2]);
    status = setClipboard(CF_UNICODETEXT, text.c_str(), text.size() * sizeof(wchar_t));
  } else if (mode == "dib") {
    std::ifstream file(argv[2], std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
    if (!file && bytes.empty()) return fail("reading the DIB file");
    status = setClipboard(CF_DIB, bytes.data(), bytes.size());
  } else if (mode == "hold") {
    status = holdClipboard(std::atoi(argv[2]));
  } else if (mode == "lock") {
    HANDLE handle = CreateFileW(wide(argv[2]).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail("CreateFileW");
    say("held");
    Sleep(static_cast<DWORD>(ms));
    CloseHandle(handle);
  } else if (mode == "close") {
    HWND window = FindWindowW(nullptr, wide(argv[2]).c_str());
    if (window == nullptr) return fail("FindWindowW");
    if (!PostMessageW(window, WM_CLOSE, 0, 0)) return fail("PostMessageW");
  } else {
    std::fprintf(stderr, "other_app: unknown mode %s\n", argv[1]);
    return 2;
  }
  if (status == 0 && (mode == "text" || mode == "dib") && ms > 0) status = holdClipboard(ms);
  if (status == 0) say("done");
  return status;
}
