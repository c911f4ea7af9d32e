#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/bundle_reader.h"
#include "app/bundle_writer.h"
#include "base/fileio.h"
#include "support/app_doubles.h"
#include "support/bundle_entry.h"
#include "support/temp_dir.h"

namespace brindlemoor::app {
namespace {

using testing::bundleEntry;

ExportBundle plainBundle() {
  ExportBundle b;
  b.Version = "1";
  b.Format = "brindlemoor-bundle";
  b.AppVersion = "1.3.3";
  b.ExportedAt = "2025-03-08T01:02:03Z";
  return b;
}

TEST(BundleWriter, WritesTheExactLayout) {
  ExportBundle b = plainBundle();
  b.Entries.push_back(bundleEntry("abc-1", "code", "int x;", "abc"));
  b.Entries.back().Title = "Snippet";
  b.Entries.back().IsPinned = true;
  b.Entries.back().UsageCount = 3;
  b.Entries.push_back(bundleEntry("", "secret", "pw", ""));
  b.Entries.back().ContentPreview = kBulletPreview;
  b.EntryCount = 2;
  EXPECT_EQ(encodeBundle(b),
            "{\n"
            "  \"version\": \"1\",\n"
            "  \"format\": \"brindlemoor-bundle\",\n"
            "  \"app_version\": \"1.3.3\",\n"
            "  \"exported_at\": \"2025-03-08T01:02:03Z\",\n"
            "  \"entry_count\": 2,\n"
            "  \"entries\": [\n"
            "    {\n"
            "      \"id\": \"abc-1\",\n"
            "      \"type\": \"code\",\n"
            "      \"title\": \"Snippet\",\n"
            "      \"content\": \"int x;\",\n"
            "      \"content_preview\": \"int x;\",\n"
            "      \"hash\": \"abc\",\n"
            "      \"is_pinned\": true,\n"
            "      \"created_at\": \"2025-03-07T14:05:09Z\",\n"
            "      \"usage_count\": 3\n"
            "    },\n"
            "    {\n"
            "      \"type\": \"secret\",\n"
            "      \"title\": \"\",\n"
            "      \"content\": \"pw\",\n"
            "      \"content_preview\": \"\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\",\n"
            "      \"is_pinned\": false,\n"
            "      \"created_at\": \"2025-03-07T14:05:09Z\",\n"
            "      \"usage_count\": 0\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(BundleWriter, EmptyBundleHasAnEmptyArrayAndTheWarningWhenSet) {
  ExportBundle b = plainBundle();
  b.Format = "brindlemoor-secrets";
  b.Warning = kSecretsWarning;
  EXPECT_EQ(encodeBundle(b),
            "{\n"
            "  \"version\": \"1\",\n"
            "  \"format\": \"brindlemoor-secrets\",\n"
            "  \"app_version\": \"1.3.3\",\n"
            "  \"exported_at\": \"2025-03-08T01:02:03Z\",\n"
            "  \"warning\": \"This file contains plaintext secrets. Transfer securely and delete "
            "after import.\",\n"
            "  \"entry_count\": 0,\n"
            "  \"entries\": []\n"
            "}");
}

TEST(BundleWriter, EscapesHtmlCharactersAndLineSeparatorsAndReadsThemBack) {
  const std::string content =
      "<a href=\"x\">&amp;</a>\\\n\r\t\b\f\x01\x1f\x7f \u2028\u2029 \u00e9 \U0001F600 \uFFFD";
  ExportBundle b = plainBundle();
  b.Entries.push_back(bundleEntry("id", "text", content, "h"));
  b.EntryCount = 1;
  std::string encoded = encodeBundle(b);
  EXPECT_NE(
      encoded.find("\"content\": \"\\u003ca href=\\\"x\\\"\\u003e\\u0026amp;\\u003c/a\\u003e\\\\\\n"
                   "\\r\\t\\b\\f\\u0001\\u001f\x7f \\u2028\\u2029 \u00e9 \U0001F600 \uFFFD\""),
      std::string::npos)
      << encoded;
  for (const char* raw : {"<", ">", "&", "\u2028", "\u2029"}) {
    EXPECT_EQ(encoded.find(raw), std::string::npos) << raw;
  }
  auto back = parseBundle(encoded);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, b);
}

TEST(BundleWriter, BytesThatAreNotUtf8BecomeReplacementEscapes) {
  ExportBundle b = plainBundle();
  b.Entries.push_back(bundleEntry("id", "text",
                                  "a\xff"
                                  "b\xc3",
                                  "h"));
  std::string encoded = encodeBundle(b);
  EXPECT_NE(encoded.find("\"content\": \"a\\ufffdb\\ufffd\""), std::string::npos);
  auto back = parseBundle(encoded);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Entries[0].Content, "a\uFFFDb\uFFFD");
}

TEST(BundleWriter, WritesTheWholeFileOwnerOnlyOverAnExistingOne) {
  testing::TempDir dir;
  auto path = dir / "out.clipbundle";
  ASSERT_TRUE(base::writeFileAtomic(path, std::string(10000, 'x'), 0644));
  ExportBundle b = plainBundle();
  ASSERT_TRUE(writeBundle(path, b));
  EXPECT_EQ(base::readFile(path).value(), encodeBundle(b));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto missing = writeBundle(dir / "no-such-dir" / "x.clipbundle", b);
  EXPECT_FALSE(missing);
}

// ---- Reading rules ------------------------------------------------------------------------

TEST(BundleReader, KeysMatchWithoutRegardToCaseAndUnknownKeysAreIgnored) {
  auto b = parseBundle(R"( {
    "VERSION": "7", "Format": "brindlemoor-bundle", "APP_version": "9.9",
    "extra": {"nested": [1, {"deep": [[], {}]}, "x"], "entries": "not these"},
    "Entry_Count": 40,
    "ENTRIES": [
      {"ID": "a", "Type": "code", "TITLE": "t", "content": "c", "Content_Preview": "p",
       "ha\u017fh": "h", "IS_PINNED": true, "Created_At": "2025-01-01T00:00:00Z",
       "Usage_Count": -2, "bogus": {"type": "sql"}},
      {"type": "text"}
    ]
  } )");
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(b->Version, "7");
  EXPECT_EQ(b->Format, "brindlemoor-bundle");
  EXPECT_EQ(b->AppVersion, "9.9");
  EXPECT_EQ(b->EntryCount, 40);  // never compared with the entries
  ASSERT_EQ(b->Entries.size(), 2u);
  const BundleEntry& e = b->Entries[0];
  EXPECT_EQ(e.ID, "a");
  EXPECT_EQ(e.Type, "code");
  EXPECT_EQ(e.Title, "t");
  EXPECT_EQ(e.Content, "c");
  EXPECT_EQ(e.ContentPreview, "p");
  EXPECT_EQ(e.Hash, "h");  // the long s folds to s
  EXPECT_TRUE(e.IsPinned);
  EXPECT_EQ(e.CreatedAt, "2025-01-01T00:00:00Z");
  EXPECT_EQ(e.UsageCount, -2);
  BundleEntry onlyType;
  onlyType.Type = "text";
  EXPECT_EQ(b->Entries[1], onlyType);
}

TEST(BundleReader, NullsLeaveFieldsAndMissingKeysStayEmpty) {
  auto b = parseBundle(R"({"format": "brindlemoor-bundle", "version": null, "entries": null,
                           "entry_count": null, "warning": null})");
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(b->Version, "");
  EXPECT_TRUE(b->Entries.empty());
  EXPECT_EQ(b->EntryCount, 0);

  auto withNullEntry = parseBundle(R"({"entries": [null, {"type": null, "usage_count": null}]})");
  ASSERT_TRUE(withNullEntry) << withNullEntry.error().message();
  ASSERT_EQ(withNullEntry->Entries.size(), 2u);
  EXPECT_EQ(withNullEntry->Entries[0], BundleEntry{});
  EXPECT_EQ(withNullEntry->Entries[1], BundleEntry{});

  auto extremes = parseBundle(R"({"entries": [{"usage_count": 9223372036854775807},
                                              {"usage_count": -9223372036854775808}]})");
  ASSERT_TRUE(extremes) << extremes.error().message();
  EXPECT_EQ(extremes->Entries[0].UsageCount, INT64_MAX);
  EXPECT_EQ(extremes->Entries[1].UsageCount, INT64_MIN);
}

struct BadText {
  const char* name;
  std::string text;
};

class BundleReaderRejects : public ::testing::TestWithParam<BadText> {};

TEST_P(BundleReaderRejects, WithAReaderMessage) {
  auto b = parseBundle(GetParam().text);
  ASSERT_FALSE(b);
  EXPECT_FALSE(b.error().message().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BundleReaderRejects,
    ::testing::Values(BadText{"Empty", ""}, BadText{"Blank", " \n\t "}, BadText{"NotJson", "hello"},
                      BadText{"Truncated",
                              R"({"format": "brindlemoor-bundle", "entries": [{"type": )"},
                      BadText{"TwoObjects", "{} {}"}, BadText{"TrailingGarbage", "{}x"},
                      BadText{"TopArray", "[]"}, BadText{"TopString", "\"x\""},
                      BadText{"TopNull", "null"}, BadText{"TopNumber", "1"},
                      BadText{"EntriesObject", R"({"entries": {}})"},
                      BadText{"EntriesString", R"({"entries": "x"})"},
                      BadText{"EntryNumber", R"({"entries": [5]})"},
                      BadText{"EntryArray", R"({"entries": [[]]})"},
                      BadText{"CountString", R"({"entry_count": "5"})"},
                      BadText{"CountFraction", R"({"entry_count": 1.5})"},
                      BadText{"CountExponent", R"({"entry_count": 1e2})"},
                      BadText{"CountTooBig", R"({"entry_count": 9223372036854775808})"},
                      BadText{"CountHuge", R"({"entry_count": 123456789012345678901234567890})"},
                      BadText{"FormatArray", R"({"format": ["brindlemoor-bundle"]})"},
                      BadText{"FormatNumber", R"({"format": 1})"},
                      BadText{"PinnedString", R"({"entries": [{"is_pinned": "true"}]})"},
                      BadText{"TitleNumber", R"({"entries": [{"title": 5}]})"},
                      BadText{"UsageBool", R"({"entries": [{"usage_count": true}]})"},
                      BadText{"ContentObject", R"({"entries": [{"content": {"a": 1}}]})"},
                      BadText{"BadEscape", R"({"format": "\x"})"},
                      BadText{"ControlCharacter", "{\"format\": \"a\x01\"}"},
                      // Only white space may surround the object: not a byte order mark.
                      BadText{"ByteOrderMark", "\xEF\xBB\xBF{\"format\": \"brindlemoor-bundle\"}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BundleReader, BytesThatAreNotUtf8ReadAsReplacementCharacters) {
  auto b = parseBundle(
      "{\"format\": \"brindlemoor-bundle\", \"entries\": [{\"content\": \"caf\xe9\"}]}");
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(b->Entries.at(0).Content, "caf\uFFFD");
}

TEST(BundleReader, EscapedSurrogatesWithoutAPartnerReadAsReplacementCharacters) {
  struct Case {
    const char* escaped;
    std::string content;
  };
  for (const Case& c : {
           Case{R"(\ud800)", "\uFFFD"},
           Case{R"(\udc00x)", "\uFFFDx"},
           Case{R"(a\uD800\u0041)", "a\uFFFDA"},
           Case{R"(\ud83d\ude00)", "\U0001F600"},
           Case{R"(\ud800\ud83d\ude00\udbff)", "\uFFFD\U0001F600\uFFFD"},
           Case{R"(\\ud800)", "\\ud800"},  // an escaped backslash, then plain text
           Case{R"(\"\ud800\")", "\"\uFFFD\""},
       }) {
    auto b = parseBundle(std::string(R"({"format": "\ud800", "entries": [{"content": ")") +
                         c.escaped + "\"}]}");
    ASSERT_TRUE(b) << c.escaped << ": " << b.error().message();
    EXPECT_EQ(b->Format, "\uFFFD");
    EXPECT_EQ(b->Entries.at(0).Content, c.content) << c.escaped;
  }
}

TEST(BundleReader, TypeErrorsNameTheKey) {
  auto b = parseBundle(R"({"entries": [{"usage_count": "3"}]})");
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().message(), "cannot read a string as \"usage_count\": expected an integer");
}

TEST(ReadBundle, FileLevelErrors) {
  testing::TempDir dir;
  auto missing = readBundle(dir / "missing.clipbundle");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("reading file: ")) << missing.error().message();

  ASSERT_TRUE(base::writeFileAtomic(dir / "bad", "not json", 0600));
  auto bad = readBundle(dir / "bad");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("invalid bundle file: ")) << bad.error().message();

  for (const char* text : {R"({"version": "1"})", R"({"format": "Brindlemoor-Bundle"})",
                           R"({"format": "brindlemoor-bundle "})", R"({"format": ""})"}) {
    ASSERT_TRUE(base::writeFileAtomic(dir / "other", text, 0600));
    auto other = readBundle(dir / "other");
    ASSERT_FALSE(other) << text;
    EXPECT_EQ(other.error().message(), "not a valid Brindlemoor bundle file");
  }

  for (const char* format : {"brindlemoor-bundle", "brindlemoor-secrets"}) {
    ASSERT_TRUE(base::writeFileAtomic(
        dir / "ok", std::string(R"({"version": "99", "format": ")") + format + "\"}", 0600));
    EXPECT_TRUE(readBundle(dir / "ok")) << format;
  }
}

}  // namespace
}  // namespace brindlemoor::app
