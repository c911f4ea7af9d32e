#include "detector/detector.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "detector/json_validator.h"
#include "detector/predicates.h"
#include "detector/tables.h"

namespace brindlemoor::detector {
namespace {

struct TypeCase {
  std::string text;
  std::string want;
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class InferTypeTest : public testing::TestWithParam<TypeCase> {};

TEST_P(InferTypeTest, Infers) { EXPECT_EQ(InferType(GetParam().text), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(Blank, InferTypeTest,
                         testing::Values(TypeCase{"", "text"}, TypeCase{" \t\r\n\v\f", "text"},
                                         // NBSP, ideographic space, line separator, NEL
                                         TypeCase{"\u00a0\u3000\u2028\u0085", "text"}));

INSTANTIATE_TEST_SUITE_P(
    OneTimeCodes, InferTypeTest,
    testing::Values(
        TypeCase{"123456", "mfa"}, TypeCase{"123 456", "mfa"}, TypeCase{"123-456", "mfa"},
        TypeCase{"1234", "mfa"}, TypeCase{"2024", "mfa"}, TypeCase{"12345", "text"},
        TypeCase{"12345678", "text"}, TypeCase{"12 34", "mfa"}, TypeCase{"--1234--", "mfa"},
        TypeCase{"1 2 3 4", "text"},                         // four fields
        TypeCase{"A1B2C3", "mfa"}, TypeCase{"ÄBCD", "mfa"},  // Ä is two bytes: c is 5 bytes
        TypeCase{"HELLO", "mfa"}, TypeCase{"HELLO WORLD", "mfa"}, TypeCase{"1234 ABCD", "mfa"},
        TypeCase{"ABC", "text"},            // too short
        TypeCase{"ABCDEFGHIJKLM", "text"},  // 13 characters
        TypeCase{"ABCDEFGHIJKL", "mfa"},    // 12 characters
        TypeCase{"SELECT", "text"},         // a common word, and no SQL prefix without a blank
        TypeCase{"SELECTX", "mfa"},         // membership is exact
        TypeCase{"GROUP BY", "text"},       // its first field is a common word
        TypeCase{"NULL 1234", "text"},      // a field is a common word
        TypeCase{"AB-12-CD", "text"},       // three fields
        TypeCase{"abc123", "text"}, TypeCase{"ABCd", "text"},
        TypeCase{"A_BC", "text"},          // "_" is neither letter nor digit
        TypeCase{"HELLO\nWORLD", "text"},  // a line feed rules a code out
        TypeCase{"otpauth://totp/x?secret=abc", "mfa"},
        TypeCase{"otpauth://anything\n{\"a\": 1}", "mfa"},  // whatever follows
        TypeCase{"\u3000 123456 \u2003", "mfa"},            // trimmed of Unicode white space
        // Lengths are bytes: two Arabic-Indic digits are four bytes, six are twelve.
        TypeCase{"\u0661\u0662", "mfa"}, TypeCase{"\u0661\u0662\u0663\u0664\u0665\u0666", "text"},
        TypeCase{"\u00b2\u00b3\u00b9\u00b2", "text"}));  // superscripts are no decimal digits

INSTANTIATE_TEST_SUITE_P(
    Json, InferTypeTest,
    testing::Values(TypeCase{"[1234]", "json"}, TypeCase{"{not json}", "text"},
                    TypeCase{"{\"a\": [1, 2, {\"b\": null}]}", "json"}, TypeCase{"  [ ]  ", "json"},
                    TypeCase{"{}", "json"},
                    TypeCase{"[\"SELECT \"]", "json"},      // JSON wins over SQL-like content
                    TypeCase{"\"just a string\"", "text"},  // top-level scalars: no brackets
                    TypeCase{"[1, 2,]", "text"}, TypeCase{"[1] [2]", "text"},
                    TypeCase{"{\"a\": 1} // note}", "text"}, TypeCase{"[1e400]", "json"},
                    TypeCase{"[\"\\ud800\"]", "json"},
                    TypeCase{"[\"\xff\"]", "text"}));  // not UTF-8

INSTANTIATE_TEST_SUITE_P(
    Sql, InferTypeTest,
    testing::Values(TypeCase{"select * from t", "sql"}, TypeCase{"Select *\nfrom t", "sql"},
                    TypeCase{"with x as (select 1) select * from x", "sql"},
                    TypeCase{"SELECT\n* FROM t", "text"},  // the keyword needs a blank after it
                    TypeCase{"SELECT \n* FROM t", "sql"}, TypeCase{"selection of items", "text"},
                    // Simple case mapping: long s upper-cases to S.
                    TypeCase{"\u017felect * from t", "sql"}));

INSTANTIATE_TEST_SUITE_P(
    Url, InferTypeTest,
    testing::Values(TypeCase{"https://example.com/a?b=c", "url"},
                    TypeCase{"https://example.com and some words", "url"},
                    TypeCase{"HTTP://EXAMPLE.COM", "url"}, TypeCase{"ftp://host/file", "url"},
                    TypeCase{"ssh://git@host", "url"}, TypeCase{"  https://x.org  ", "url"},
                    TypeCase{"https://example.com\nnext line", "text"},
                    TypeCase{"mailto:a@b.c", "text"}, TypeCase{"www.example.com", "text"}));

INSTANTIATE_TEST_SUITE_P(
    Commands, InferTypeTest,
    testing::Values(TypeCase{"git status", "cmd"}, TypeCase{"   $ ls -la", "cmd"},
                    TypeCase{"#!/bin/sh\necho hi", "cmd"}, TypeCase{"Docker-Compose up -d", "cmd"},
                    TypeCase{"cmd /c dir", "cmd"}, TypeCase{"sudo  \nmore", "text"},
                    TypeCase{"gitk --all", "text"}, TypeCase{"make", "text"},
                    TypeCase{"echo hi\nline two", "cmd"}));

INSTANTIATE_TEST_SUITE_P(
    Code, InferTypeTest,
    testing::Values(TypeCase{"import os\nreturn x", "code"},        // two keywords
                    TypeCase{"return x return y", "text"},          // one keyword, counted once
                    TypeCase{"return x\n\tfoo\nbar", "code"},       // 1/3 lines indented
                    TypeCase{"return x\n\tfoo\nbar\nbaz", "text"},  // 1/4 = 0.25
                    TypeCase{"return x\n  foo\nbar", "code"},       // two blanks indent too
                    TypeCase{"return x\n foo\nbar", "text"},        // one blank does not
                    TypeCase{"\treturn x\nfoo\nbar", "text"},  // the first line's indent is trimmed
                    TypeCase{"x = {a; b;}", "code"},           // braces and semicolons
                    TypeCase{"x = {a; b}", "text"},
                    TypeCase{"a(b) c(d) e(f)", "text"},  // three calls, one line
                    TypeCase{"a(b) c(d)\ne(f)", "code"},
                    TypeCase{"a (b) c (d)\ne (f)", "text"},    // a blank before "(" is no call
                    TypeCase{"RETURN X\nIMPORT Y", "code"}));  // keywords match after lower-casing

INSTANTIATE_TEST_SUITE_P(InvalidUtf8, InferTypeTest,
                         testing::Values(TypeCase{"\xff\xfe\xfd\xfc",
                                                  "text"},  // U+FFFD is no letter or digit
                                         TypeCase{"ABC\xff", "text"}, TypeCase{"\xc3", "text"},
                                         TypeCase{"git \xff status", "cmd"},
                                         TypeCase{"sel\xc3"
                                                  "(ect * from t",
                                                  "text"},
                                         TypeCase{"\xe2\x80 select", "text"},
                                         TypeCase{"a\xff(b) c\xff(d)\ne\xff(f)", "text"}));

TEST(InferType, HugeInputs) {
  constexpr size_t kSize = 5'000'000;
  EXPECT_EQ(InferType(std::string(kSize, 'A')), "text");
  EXPECT_EQ(InferType(std::string(kSize, '\xff')), "text");
  EXPECT_EQ(InferType(std::string(kSize, '[')), "text");  // deep nesting, never closed
  EXPECT_EQ(InferType(std::string(kSize / 2, '[') + std::string(kSize / 2, ']')), "json");
  EXPECT_EQ(InferType(std::string(kSize / 2, '{') + std::string(kSize / 2, '}')), "text");
  std::string calls;
  while (calls.size() < kSize) calls += "f(";
  EXPECT_EQ(InferType(calls), "text");
  EXPECT_EQ(InferType(calls + "\n"), "text");  // trimmed back to one line
  EXPECT_EQ(InferType(calls + "\nx"), "code");
  std::string lines;
  while (lines.size() < kSize) lines += "\tline\n";
  EXPECT_EQ(InferType("return 0\n" + lines), "code");
  EXPECT_EQ(InferType("SELECT " + std::string(kSize, 'x')), "sql");
}

TEST(CountFuncCalls, CountsParenthesesAfterNameCharacters) {
  EXPECT_EQ(countFuncCalls(""), 0u);
  EXPECT_EQ(countFuncCalls("("), 0u);
  EXPECT_EQ(countFuncCalls("(a(b)"), 1u);
  EXPECT_EQ(countFuncCalls("f(x) g_(y) h2(z)"), 3u);
  EXPECT_EQ(countFuncCalls("_( ("), 1u);
  EXPECT_EQ(countFuncCalls("(("), 0u);
  EXPECT_EQ(countFuncCalls("é( ж( 漢( \u0663("), 4u);  // any letter, any decimal digit
  EXPECT_EQ(countFuncCalls("\u00b2( \u2160("), 0u);    // No and Nl are no decimal digits
  EXPECT_EQ(countFuncCalls("\xc3("), 0u);              // a bad byte reads as U+FFFD
  EXPECT_EQ(countFuncCalls("\xc3\xa9("), 1u);
}

TEST(DetectorTables, HoldTheListedEntries) {
  EXPECT_EQ(commonWords().size(), 61u);  // also catches a duplicate
  EXPECT_EQ(sqlPrefixes().size(), 15u);
  EXPECT_EQ(commandPrefixes().size(), 39u);
  EXPECT_EQ(codeKeywords().size(), 30u);
  for (auto word : commonWords()) EXPECT_EQ(InferType(word), "text") << word;
}

struct JsonCase {
  std::string text;
  bool valid;
};

void PrintTo(const JsonCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

std::vector<JsonCase> jsonCases() {
  return {
      {"[]", true},
      {"{}", true},
      {" \t\r\n[ ]\n", true},
      {"0", true},
      {"-0", true},
      {"-0.5e+10", true},
      {"1E-2", true},
      {"\"x\"", true},
      {"true", true},
      {"null", true},
      {"{\"a\":[1,2,{\"b\":null}],\"c\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\"}", true},
      {"[\"é漢😀\"]", true},
      {"{\"\":\"\"}", true},
      {"[[[[]]],[{}]]", true},
      {"", false},
      {" ", false},
      {"[", false},
      {"]", false},
      {"[1,]", false},
      {"[,1]", false},
      {"[01]", false},
      {"[1.]", false},
      {"[.5]", false},
      {"[+1]", false},
      {"[-]", false},
      {"[1e]", false},
      {"[1e+]", false},
      {"[0x1]", false},
      {"[NaN]", false},
      {"[Infinity]", false},
      {"[-Infinity]", false},
      {"[1]x", false},
      {"[1] [2]", false},
      {"[1]//c", false},
      {"/*c*/[1]", false},
      {"{'a':1}", false},
      {"{\"a\" 1}", false},
      {"{\"a\":1,}", false},
      {"{1:2}", false},
      {"{\"a\":}", false},
      {"{\"a\"}", false},
      {"[\"\t\"]", false},
      {"[\"\\x\"]", false},
      {"[\"\\u12\"]", false},
      {"[\"\\u12g4\"]", false},
      {"[\"abc]", false},
      {"[\"abc\\\"]", false},
      {"[tru]", false},
      {"[True]", false},
      {"[nul]", false},
      {"[1}", false},
      {"{]", false},
      {"[1\v]", false},
      {"[\u00a0]", false},
      {"[\"\xff\"]", false},
      {"[\"\xc3\"]", false},
      {"[\"\xed\xa0\x80\"]", false},  // a surrogate encoded in UTF-8 is not UTF-8
      {"[\"\xc0\xaf\"]", false},      // overlong form
      {std::string("[\0]", 3), false},
  };
}

class JsonValidatorTest : public testing::TestWithParam<JsonCase> {};

TEST_P(JsonValidatorTest, FollowsTheGrammar) {
  EXPECT_EQ(isValidJson(GetParam().text), GetParam().valid);
  // Where nlohmann's parser follows the grammar too, the two agree.
  EXPECT_EQ(nlohmann::json::accept(GetParam().text), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonValidatorTest, testing::ValuesIn(jsonCases()));

TEST(JsonValidator, AcceptsWhatTheGrammarAllowsBeyondCommonParsers) {
  EXPECT_TRUE(isValidJson("[1e400]"));  // out of double range, still a number
  EXPECT_TRUE(isValidJson("-123456789012345678901234567890"));
  EXPECT_TRUE(isValidJson("[\"\\ud800\"]"));  // a lone surrogate escape
  EXPECT_TRUE(isValidJson("[\"\\udc00\\ud800\"]"));
  EXPECT_FALSE(isValidJson("\xef\xbb\xbf[1]"));        // a byte order mark is no JSON text
  EXPECT_FALSE(isValidJson(std::string("[1]\0", 4)));  // nor is a trailing NUL
}

TEST(JsonValidator, DeepNestingNeedsNoStack) {
  constexpr size_t kDepth = 5'000'000;
  EXPECT_FALSE(isValidJson(std::string(kDepth, '[')));
  EXPECT_TRUE(isValidJson(std::string(kDepth, '[') + std::string(kDepth, ']')));
  std::string objects;
  for (size_t i = 0; i < kDepth / 8; ++i) objects += "{\"a\":";
  EXPECT_FALSE(isValidJson(objects + "1"));
  EXPECT_TRUE(isValidJson(objects + "1" + std::string(kDepth / 8, '}')));
  EXPECT_FALSE(isValidJson(objects + "1" + std::string(kDepth / 8 - 1, '}') + "]"));
}

}  // namespace
}  // namespace brindlemoor::detector
