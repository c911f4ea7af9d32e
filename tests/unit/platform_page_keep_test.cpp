// What a released page keeps and how it is handed back: the address with the kept state, the
// script that puts the local storage back, and the page's answer as it is read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/page_keep.h"

namespace brindlemoor::platform {
namespace {

TEST(PageKeep, EncodesLikeEncodeUriComponent) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"AZaz09-_.!~*'()", "AZaz09-_.!~*'()"},
      {"a b", "a%20b"},
      {"#&=?/+:;,@$%", "%23%26%3D%3F%2F%2B%3A%3B%2C%40%24%25"},
      {"{\"q\":\"x\"}", "%7B%22q%22%3A%22x%22%7D"},
      {"\xC3\xA9\xE2\x82\xAC", "%C3%A9%E2%82%AC"},  // é and €, byte by byte, upper-case hex
      {std::string("\0\n", 2), "%00%0A"},
  };
  for (const auto& [text, encoded] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(encodeUriComponent(text), encoded);
  }
}

TEST(PageKeep, TheKeptStateGoesAfterTheTokenInTheFragment) {
  const std::string page = "http://127.0.0.1:8123/#token=ab12";
  EXPECT_EQ(reopenUrl(page, {}), page) << "nothing kept: the page opens as at start";
  EXPECT_EQ(reopenUrl(page, {.state = R"({"q":"a b"})", .storage = {}, .background = {}}),
            page + "&state=%7B%22q%22%3A%22a%20b%22%7D");
  EXPECT_EQ(reopenUrl("http://127.0.0.1:8123/", {.state = "{}", .storage = {}, .background = {}}),
            "http://127.0.0.1:8123/#state=%7B%7D");
}

TEST(PageKeep, ReadsThePagesAnswerAndLeavesOutWhatCannotBeKept) {
  struct Case {
    std::string answer;
    std::string state;
    std::vector<std::pair<std::string, std::string>> storage;
  };
  const std::string big(kMaxKeptState, 'x');
  const Case cases[] = {
      {R"({"state":"{\"filter\":\"code\"}","storage":{"brindlemoor-theme":"dark"}})",
       R"({"filter":"code"})",
       {{"brindlemoor-theme", "dark"}}},
      // No brindlemoorPageState on the page: the storage is kept all the same.
      {R"({"state":null,"storage":{"a":"1","b":""}})", "", {{"a", "1"}, {"b", ""}}},
      {R"({"state":"not json {","storage":{}})", "", {}},
      {R"({"state":")" + std::string("\\\"") + big + R"(\"","storage":{}})", "", {}},
      {R"({"state":"[1]","storage":{"n":1,"s":"t"}})", "[1]", {{"s", "t"}}},
      {"not an answer", "", {}},
      {R"(["state"])", "", {}},
      {"", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.substr(0, 80));
    const KeptPage kept = parseKeptPage(c.answer);
    EXPECT_EQ(kept.state, c.state);
    EXPECT_EQ(kept.storage, c.storage);
  }
  // A storage larger than the limit is left out whole, not cut.
  const std::string value(kMaxKeptStorage / 2 + 1, 'v');
  const std::string answer =
      nlohmann::json{{"state", "{}"}, {"storage", {{"a", value}, {"b", value}}}}.dump();
  const KeptPage kept = parseKeptPage(answer);
  EXPECT_EQ(kept.state, "{}");
  EXPECT_TRUE(kept.storage.empty());
}

TEST(PageKeep, KeepsThePagesBackgroundColourAsCssGivesIt) {
  const std::pair<std::string, std::string> cases[] = {
      {R"json({"state":null,"storage":{},"background":"rgb(13, 17, 23)"})json", "rgb(13, 17, 23)"},
      {R"({"state":null,"storage":{},"background":null})", ""},
      {R"({"state":null,"storage":{},"background":7})", ""},
      {R"({"state":null,"storage":{},"background":")" + std::string(kMaxKeptBackground + 1, 'r') +
           R"("})",
       ""},
  };
  for (const auto& [answer, background] : cases) {
    SCOPED_TRACE(answer);
    EXPECT_EQ(parseKeptPage(answer).background, background);
  }
}

TEST(PageKeep, TheRestoreScriptCarriesEveryValueIntact) {
  EXPECT_EQ(restoreStorageScript({}), "") << "no storage: no script";
  const KeptPage kept{.state = "",
                      .storage = {{"brindlemoor-theme", "light"},
                                  {"quote\"key", "line\nbreak </script> \\ \xE2\x80\xA8"}},
                      .background = ""};
  const std::string script = restoreStorageScript(kept);
  // The values sit in the script as one JSON object literal: read back, they are the same.
  const auto open = script.find('{', script.find("const kept"));
  const auto close = script.find("; try");
  ASSERT_NE(open, std::string::npos);
  ASSERT_NE(close, std::string::npos);
  const auto literal = nlohmann::json::parse(script.substr(open, close - open));
  ASSERT_EQ(literal.size(), 2u);
  for (const auto& [key, value] : kept.storage) EXPECT_EQ(literal.at(key), value) << key;
  EXPECT_EQ(script.find('\n'), std::string::npos) << "line breaks stay escaped in the literal";
}

}  // namespace
}  // namespace brindlemoor::platform
