# The libraries of the Windows build, as imported targets over the folder that
# scripts/windows-deps.sh fills (BRINDLEMOOR_WINDOWS_DEPS): SQLite with FTS5, utf8proc, libspng
# and zlib as static libraries, and the header-only {fmt}, JSON and HTTP server.
set(BRINDLEMOOR_WINDOWS_DEPS "" CACHE PATH "The folder scripts/windows-deps.sh filled")
if(NOT EXISTS "${BRINDLEMOOR_WINDOWS_DEPS}/include/sqlite3.h")
  message(FATAL_ERROR "no Windows dependencies in '${BRINDLEMOOR_WINDOWS_DEPS}': "
                      "run scripts/windows-deps.sh (make build-windows does)")
endif()
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

add_library(windows_deps INTERFACE)
target_include_directories(windows_deps SYSTEM INTERFACE ${BRINDLEMOOR_WINDOWS_DEPS}/include)
# The same library configuration the headers were built for: static utf8proc and libspng, the
# {fmt} implementation compiled into each user.
target_compile_definitions(windows_deps INTERFACE FMT_HEADER_ONLY UTF8PROC_STATIC SPNG_STATIC)
foreach(lib sqlite3 utf8proc spng z)
  target_link_libraries(windows_deps INTERFACE ${BRINDLEMOOR_WINDOWS_DEPS}/lib/lib${lib}.a)
endforeach()
# Winsock for the bridge, CNG for the cryptography, the Credential Manager (advapi32), the
# shell's tray and browser launch, the common dialogs.
target_link_libraries(windows_deps INTERFACE ws2_32 bcrypt advapi32 crypt32 shell32 comdlg32 comctl32 ole32
  user32 gdi32 Threads::Threads)
set(WINDOWS_DEPS_LIBRARIES windows_deps)
