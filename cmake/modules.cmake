# The program's modules, one static library each, with the modules each one may use spelled out.
#
# The rule (docs/architecture.md draws it): a module uses only the modules listed after DEPS,
# all of them below it. brindlemoor_module() makes the library `bm_<name>` from the module's
# folder and, beside it, a link check `layer_check_<name>`: a tiny program that links every
# object of the module and nothing but the libraries it declares. A function that a module calls
# in a module it did not declare (one above it, say) is then an undefined reference, and the
# build fails, on Linux and on Windows alike.
#
# Every module also links `brindlemoor_options`: the third-party libraries and, on Windows, the
# compile options every source needs (see CMakeLists.txt).

set(LAYER_CHECK_MAIN ${CMAKE_SOURCE_DIR}/cmake/layer_check_main.cpp)

# Usage: brindlemoor_module(NAME SOURCES <files...> [DEPS <modules...>])
function(brindlemoor_module name)
  cmake_parse_arguments(PARSE_ARGV 1 MODULE "" "" "SOURCES;DEPS")
  add_library(bm_${name} STATIC ${MODULE_SOURCES})
  target_include_directories(bm_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(bm_${name} PUBLIC brindlemoor_options)
  foreach(dep ${MODULE_DEPS})
    target_link_libraries(bm_${name} PUBLIC bm_${dep})
  endforeach()
  add_executable(layer_check_${name} ${LAYER_CHECK_MAIN})
  target_link_libraries(layer_check_${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,bm_${name}>")
endfunction()

# The sources of src/<dir>, without those of its sub-folders.
function(module_sources out dir)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

if(WIN32)
  set(PLATFORM_OS win32)
  set(CRYPTO_BACKEND cng)
else()
  set(PLATFORM_OS linux)
  set(CRYPTO_BACKEND openssl)
endif()

module_sources(base_sources base)
module_sources(crypto_sources crypto)
module_sources(crypto_backend_sources crypto/${CRYPTO_BACKEND})
module_sources(hashing_sources hashing)
module_sources(platform_sources platform)
module_sources(platform_os_sources platform/${PLATFORM_OS})
module_sources(detector_sources detector)
module_sources(config_sources config)
module_sources(storage_sources storage)
module_sources(storage_sqlite_sources storage/sqlite)
module_sources(retention_sources retention)
module_sources(security_sources security)
module_sources(processor_sources processor)
module_sources(clipboard_sources clipboard)
module_sources(shortcut_sources shortcut)
module_sources(app_sources app)
module_sources(bridge_sources bridge)
module_sources(assets_sources assets)
module_sources(launcher_sources launcher)

# From the bottom up. The platform module holds the interfaces the portable modules program
# against; platform_os holds their implementation for the target system, and only the modules
# that start the system's facilities (the shortcut, the bridge's sockets, the launcher) use it.
brindlemoor_module(base SOURCES ${base_sources})
brindlemoor_module(crypto SOURCES ${crypto_sources} ${crypto_backend_sources} DEPS base)
brindlemoor_module(hashing SOURCES ${hashing_sources} DEPS base crypto)
brindlemoor_module(platform SOURCES ${platform_sources} DEPS base)
brindlemoor_module(detector SOURCES ${detector_sources} DEPS base)
brindlemoor_module(config SOURCES ${config_sources} DEPS base)
brindlemoor_module(storage SOURCES ${storage_sources} DEPS base)
brindlemoor_module(retention SOURCES ${retention_sources} DEPS base)
brindlemoor_module(assets SOURCES ${assets_sources} ${ASSET_SOURCE} DEPS base)
brindlemoor_module(security SOURCES ${security_sources} DEPS base crypto platform)
brindlemoor_module(storage_sqlite SOURCES ${storage_sqlite_sources}
  DEPS base crypto hashing security storage)
brindlemoor_module(processor SOURCES ${processor_sources}
  DEPS base crypto detector hashing security)
brindlemoor_module(clipboard SOURCES ${clipboard_sources} DEPS base hashing platform)
brindlemoor_module(platform_os SOURCES ${platform_os_sources} DEPS base clipboard hashing platform)
brindlemoor_module(shortcut SOURCES ${shortcut_sources} DEPS base platform platform_os)
brindlemoor_module(app SOURCES ${app_sources}
  DEPS base clipboard config crypto hashing platform retention security storage)
brindlemoor_module(bridge SOURCES ${bridge_sources} ${PAGE_SOURCE}
  DEPS app base config crypto hashing platform platform_os storage)
brindlemoor_module(launcher SOURCES ${launcher_sources}
  DEPS app assets base bridge clipboard config crypto platform platform_os processor retention
       security shortcut storage storage_sqlite)

# Everything, for the program, its tests and the benchmarks.
add_library(brindlemoor_core INTERFACE)
target_link_libraries(brindlemoor_core INTERFACE bm_launcher)
