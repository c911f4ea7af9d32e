// A stand-in for the app-mode browser that the Windows program opens its page in, for the tests
// under wine (which has no browser of its own). Registered as the browser's App Paths entry, it
// is started with the browser's arguments, shows one top-level window titled as
// BRINDLEMOOR_STUB_TITLE says, and appends one line per event to the file BRINDLEMOOR_STUB_LOG:
//   args <command line>            once, at start
//   shown | hidden                 WM_SHOWWINDOW
//   minimised | maximised | restored   WM_SIZE
//   activated                      WM_ACTIVATE becoming active
// so that a test can follow what the program does to its page window from outside.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

FILE* gLog = nullptr;

void note(const char* line) {
  if (gLog == nullptr) return;
  std::fputs(line, gLog);
  std::fputc('\n', gLog);
  std::fflush(gLog);
}

std::wstring environment(const wchar_t* name) {
  wchar_t value[4096] = {};
  DWORD length = GetEnvironmentVariableW(name, value, 4096);
  return length > 0 && length < 4096 ? std::wstring(value, length) : std::wstring();
}

std::string utf8(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr,
                                 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SHOWWINDOW:
      note(wParam ? "shown" : "hidden");
      break;
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED) note("minimised");
      if (wParam == SIZE_MAXIMIZED) note("maximised");
      if (wParam == SIZE_RESTORED) note("restored");
      break;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) note("activated");
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  std::wstring logPath = environment(L"BRINDLEMOOR_STUB_LOG");
  if (!logPath.empty()) gLog = _wfopen(logPath.c_str(), L"ab");
  note(("args " + utf8(GetCommandLineW())).c_str());

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = L"BrindlemoorPageWindowStub";
  if (RegisterClassExW(&windowClass) == 0) return 1;
  HWND window =
      CreateWindowExW(0, windowClass.lpszClassName, environment(L"BRINDLEMOOR_STUB_TITLE").c_str(),
                      WS_OVERLAPPEDWINDOW, 40, 40, 480, 340, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, show);
  UpdateWindow(window);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (gLog != nullptr) std::fclose(gLog);
  return 0;
}
