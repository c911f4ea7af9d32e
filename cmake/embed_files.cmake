# Turns every file under DIR into one C++ source holding each file's path and bytes as a table of
# base::EmbeddedFile (src/base/embedded.h) returned by NAMESPACE::FUNCTION(), declared in
# INCLUDE, so the program needs no files of its own at run time.
#
#   cmake -DDIR=<folder> -DOUTPUT=<file.cpp> -DINCLUDE=<header> -DNAMESPACE=<ns> -DFUNCTION=<name>
#         [-DREQUIRE=<file that must be there>] -P embed_files.cmake
#
# Bytes become string literals of \xNN escapes (every byte escaped, so no escape can run into
# the next character); the compiler takes those far faster than lists of integers. The output
# is replaced only when it changes, so an unchanged page recompiles nothing.
cmake_minimum_required(VERSION 3.25)

get_filename_component(DIR "${DIR}" ABSOLUTE)
if(NOT IS_DIRECTORY "${DIR}")
  message(FATAL_ERROR "embed_files: the page folder ${DIR} does not exist")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${DIR}" "${DIR}/*")
list(SORT files)
if(DEFINED REQUIRE AND NOT "${REQUIRE}" IN_LIST files)
  message(FATAL_ERROR "embed_files: ${DIR} holds no ${REQUIRE}")
endif()

set(bytes_per_line 64)
string(REPEAT "\\\\x.." ${bytes_per_line} line_pattern)

set(arrays "")
set(entries "")
set(index 0)
foreach(relative IN LISTS files)
  file(READ "${DIR}/${relative}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(REGEX REPLACE "(${line_pattern})" "\\1\"\n    \"" escaped "${escaped}")
  string(APPEND arrays "constexpr char kFile${index}[] =\n    \"${escaped}\";\n")
  string(REPLACE "\\" "\\\\" path "/${relative}")
  string(REPLACE "\"" "\\\"" path "${path}")
  string(APPEND entries
         "      {\"${path}\", std::string_view(kFile${index}, sizeof(kFile${index}) - 1)},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${DIR} by cmake/embed_files.cmake; do not edit.\n"
  "#include \"${INCLUDE}\"\n\n"
  "namespace ${NAMESPACE} {\n\n"
  "namespace {\n\n"
  "${arrays}\n"
  "}  // namespace\n\n"
  "std::span<const base::EmbeddedFile> ${FUNCTION}() {\n"
  "  static constexpr base::EmbeddedFile kFiles[] = {\n"
  "${entries}"
  "  };\n"
  "  return kFiles;\n"
  "}\n\n"
  "}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
