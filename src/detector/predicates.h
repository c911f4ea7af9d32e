#pragma once
// The tests behind InferType, each on the already trimmed text. Internal to the detector; exposed
// in this header for its own tests.

#include <cstddef>
#include <string_view>

namespace brindlemoor::detector {

// A one-time code: an otpauth:// URI, 4 or 6 digits, or 4 to 12 upper-case letters and digits
// (at most two groups split by blanks or hyphens) that is no common keyword.
bool isMFA(std::string_view t);
// Starts and ends with matching braces or brackets and is exactly one valid JSON text.
bool isJSON(std::string_view t);
// The text, or its trimmed first line, upper-cased starts with an SQL statement keyword.
bool isSQL(std::string_view t);
// A single line whose lower-cased form starts with an http, https, ftp or ssh scheme.
bool isURL(std::string_view t);
// The trimmed, lower-cased first line starts with a command prefix, or the text starts with "#!".
bool isCmd(std::string_view t);
// Keywords, indentation, braces with semicolons or several function calls mark source code.
bool isCode(std::string_view t);
// The number of "(" that directly follow a letter, a decimal digit or "_".
std::size_t countFuncCalls(std::string_view t);

}  // namespace brindlemoor::detector
