/*
 * Checks the trip between an ExportBundle in memory and its JSON text on disk. encodeBundle gives
 * the reference text, pinned character by character; writeBundle, given a whole record or a header
 * with a source of entries, is compared with that text, and parseBundle reads bundles back. The
 * streaming tests rely on the source being run twice in one write, and make the second pass fail
 * or differ from the first. The reading tests cover what is tolerated (key case, nulls, bytes that
 * are not UTF-8), the wording of errors, and the checks readBundle makes on the file itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>

#include "app/bundle_reader.h"
#include "app/bundle_writer.h"
#include "base/fileio.h"
#include "support/app_doubles.h"
#include "support/bundle_entry.h"
#include "support/fifo.h"
#include "support/file_mode.h"
#include "support/temp_dir.h"

namespace brindlemoor::app {
namespace {

using testing::bundleEntry;

// A header with fixed values and no entries. EntryCount stays at its default of 0, so tests that
// compare a whole bundle set it by hand to match the entries they push.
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
  // An empty ID and hash drop the "id" and "hash" keys from the output, while the empty title of
  // the same entry is still written as "".
  b.Entries.push_back(bundleEntry("", "secret", "pw", ""));
  b.Entries.back().ContentPreview = kBulletPreview;
  b.EntryCount = 2;
  // The literal fixes the key order, the two-space indentation and the absence of a final newline.
  // With Warning empty there is no "warning" key. The bullets are the characters themselves in the
  // C++ literal, so they must come out unescaped.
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
  // The warning takes its place between exported_at and entry_count. With no entries the array
  // must be [] on one line.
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
  // The hex escapes are followed by a backslash or a space, because a hex digit after them would
  // be read as part of the same escape.
  const std::string content =
      "<a href=\"x\">&amp;</a>\\\n\r\t\b\f\x01\x1f\x7f \u2028\u2029 \u00e9 \U0001F600 \uFFFD";
  ExportBundle b = plainBundle();
  b.Entries.push_back(bundleEntry("id", "text", content, "h"));
  b.EntryCount = 1;
  std::string encoded = encodeBundle(b);
  // A doubled backslash here is an escape in the file, a single one is the character itself. So <,
  // >, &, control characters below 0x20, U+2028 and U+2029 must be escaped, while 0x7f, the
  // accented letter, the emoji and a genuine U+FFFD pass through unchanged.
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
  // The content is split into two literals so that the b is not taken as a further digit of \xff.
  // 0xff cannot occur in UTF-8 at all, and 0xc3 opens a two-byte character whose second byte never
  // comes.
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
  // The old file is longer than the new bundle and readable by everyone, so a leftover tail or an
  // unchanged mode would show in the two checks after the write.
  ASSERT_TRUE(base::writeFileAtomic(path, std::string(10000, 'x'), 0644));
  ExportBundle b = plainBundle();
  ASSERT_TRUE(writeBundle(path, b));
  EXPECT_EQ(base::readFile(path).value(), encodeBundle(b));
  EXPECT_EQ(testing::fileMode(path), 0600u);

  auto missing = writeBundle(dir / "no-such-dir" / "x.clipbundle", b);
  EXPECT_FALSE(missing);
}

TEST(BundleWriter, AChosenSymbolicLinkKeepsPointingAtTheBundle) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir / "synced");
  // The link points at a file that does not exist yet. The write has to go through it and create
  // the target in synced; renaming a finished file over the chosen path would replace the link
  // instead.
  std::filesystem::create_symlink(dir / "synced" / "backup.clipbundle", dir / "backup.clipbundle");
  ExportBundle b = plainBundle();
  b.Entries.push_back(bundleEntry("id-1", "text", "hello", "h1"));
  b.EntryCount = 1;
  ASSERT_TRUE(writeBundle(dir / "backup.clipbundle", b));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "backup.clipbundle"));
  EXPECT_EQ(base::readFile(dir / "synced" / "backup.clipbundle").value_or(""), encodeBundle(b));
  EXPECT_EQ(testing::fileMode(dir / "synced" / "backup.clipbundle"), 0600u);
}

// ---- Streaming ---------------------------------------------------------------------------

// Entries that together go through the streaming writer's buffer a few times, with escapes and
// characters of several bytes falling across its edges.
std::vector<BundleEntry> largeEntries() {
  std::vector<BundleEntry> entries;
  // The repeated piece is 17 bytes, so a content overshoots its goal by at most 16. The extra 997
  // per entry shifts where the pieces fall. Together the 24 contents pass 3.87 million bytes, and
  // encoding more than doubles them, as a piece then takes 42 bytes.
  for (int i = 0; i < 24; ++i) {
    std::string content;
    while (content.size() < 150000 + size_t(i) * 997) content += "<&> \u00e9\u2028\U0001F600\"\n\xff ";
    entries.push_back(bundleEntry("id-" + std::to_string(i), "text", content, "h"));
    entries.back().Title = "t\u2029" + std::to_string(i);
    entries.back().UsageCount = i * 1000003;
  }
  return entries;
}

// A source over `entries`. On the second pass `change` may alter the entries given, and the pass
// fails with "disk gone" when it reaches the entry at `failAt`.
BundleEntrySource sourceOf(std::vector<BundleEntry> entries,
                           std::function<void(std::vector<BundleEntry>&)> change = {},
                           std::optional<size_t> failAt = std::nullopt) {
  // The pass count sits behind a shared pointer so that copies of the source share one count, and
  // so that the lambda, whose captures are const, can still raise it. A source therefore serves
  // one write: from its third pass on it neither changes nor fails.
  auto passes = std::make_shared<int>(0);
  return [entries = std::move(entries), change, failAt, passes](const auto& each) -> base::Status {
    std::vector<BundleEntry> given = entries;
    const bool second = ++*passes == 2;
    if (second && change) change(given);
    for (size_t i = 0; i < given.size(); ++i) {
      // An empty failAt never equals an index. With failAt 12, entries 0 to 11 are handed over and
      // the pass ends before the thirteenth.
      if (second && failAt == i) return base::fail("disk gone");
      if (auto taken = each(given[i]); !taken) return taken;
    }
    return {};
  };
}

TEST(BundleStreamWriter, WritesWhatTheWholeRecordEncodesTo) {
  struct Case {
    const char* name;
    ExportBundle header;
    std::vector<BundleEntry> entries;
  };
  ExportBundle secrets = plainBundle();
  secrets.Format = kSecretsBundleFormat;
  secrets.Warning = kSecretsWarning;
  const Case cases[] = {
      {"Empty", plainBundle(), {}},
      {"One", plainBundle(), {bundleEntry("a", "code", "x < y", "h")}},
      {"SecretsHeader", secrets, {bundleEntry("", "secret", "pw")}},
      {"LargerThanTheBuffer", plainBundle(), largeEntries()},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // encodeBundle of the complete record is the reference, so the streamed form needs no expected
    // text of its own.
    ExportBundle whole = c.header;
    whole.Entries = c.entries;
    whole.EntryCount = std::int64_t(c.entries.size());
    ExportBundle header = c.header;
    header.EntryCount = 99;  // the count comes from the entries
    const auto path = dir / (std::string(c.name) + ".clipbundle");
    // The old file outsizes the three small bundles, where leftover bytes would show; the large
    // bundle grows past it.
    ASSERT_TRUE(base::writeFileAtomic(path, std::string(5'000'000, 'x'), 0644));
    base::Status written = writeBundle(path, header, sourceOf(c.entries));
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(base::readFile(path).value(), encodeBundle(whole));
    EXPECT_EQ(testing::fileMode(path), 0600u);
  }
}

// A failure half-way never leaves a partial bundle: a file the write made is gone, and an old file
// at the path is left as it was when the failure came before the file was opened, empty otherwise.
TEST(BundleStreamWriter, AFailureHalfWayLeavesNoPartialFile) {
  struct Case {
    const char* name;
    std::function<BundleEntrySource()> source;  // a fresh one per write: it counts its passes
    bool beforeTheFile;
    std::string message;  // how the error begins
  };
  // The first source fails on every pass, so the measuring pass already stops the write. The other
  // four behave on the first pass and differ on the second. Dropping the last entry has its own
  // message, while a changed length in entry 20, four bytes more or one byte less, is expected to
  // surface as a failed write.
  const Case cases[] = {
      {"FailsWhileMeasuring",
       [] {
         return [](const auto& each) -> base::Status {
           if (auto taken = each(bundleEntry("a", "text", "a")); !taken) return taken;
           return base::fail("disk gone");
         };
       },
       true, "disk gone"},
      // Twelve entries are over 1.8 MB: some of the file has been written.
      {"FailsWhileWriting", [] { return sourceOf(largeEntries(), {}, 12); }, false, "disk gone"},
      {"FewerEntriesTheSecondTime",
       [] { return sourceOf(largeEntries(), [](auto& entries) { entries.pop_back(); }); }, false,
       "bundle entries changed while being written"},
      {"LongerContentTheSecondTime",
       [] { return sourceOf(largeEntries(), [](auto& e) { e[20].Content += "more"; }); }, false,
       "write "},
      {"ShorterContentTheSecondTime",
       [] { return sourceOf(largeEntries(), [](auto& e) { e[20].Content.pop_back(); }); }, false,
       "write "},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    for (bool existing : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (existing ? " over an old file" : " as a new file"));
      const auto path = dir / "out.clipbundle";
      // The path is shared by the cases, and a file left from the one before would spoil the
      // new-file half. Removing a path that is not there is no error.
      std::filesystem::remove(path);
      if (existing) {
        ASSERT_TRUE(base::writeFileAtomic(path, "old content", 0600));
      }
      base::Status written = writeBundle(path, plainBundle(), c.source());
      ASSERT_FALSE(written) << "the failed write reported success";
      EXPECT_TRUE(written.error().message().starts_with(c.message)) << written.error().message();
      if (!existing) {
        EXPECT_FALSE(std::filesystem::exists(path));
      } else {
        EXPECT_EQ(base::readFile(path).value(), c.beforeTheFile ? "old content" : "");
      }
    }
  }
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

  // A null element still takes up a place in the list, as a default entry. The text has no format
  // either: parseBundle accepts that, while readBundle refuses it.
  auto withNullEntry = parseBundle(R"({"entries": [null, {"type": null, "usage_count": null}]})");
  ASSERT_TRUE(withNullEntry) << withNullEntry.error().message();
  ASSERT_EQ(withNullEntry->Entries.size(), 2u);
  EXPECT_EQ(withNullEntry->Entries[0], BundleEntry{});
  EXPECT_EQ(withNullEntry->Entries[1], BundleEntry{});

  // Both ends of the 64-bit range are accepted; 9223372036854775808, one more than the upper end,
  // is refused in the table below.
  auto extremes = parseBundle(R"({"entries": [{"usage_count": 9223372036854775807},
                                              {"usage_count": -9223372036854775808}]})");
  ASSERT_TRUE(extremes) << extremes.error().message();
  EXPECT_EQ(extremes->Entries[0].UsageCount, INT64_MAX);
  EXPECT_EQ(extremes->Entries[1].UsageCount, INT64_MIN);
}

struct BadText {
  const char* name;
  std::string text;
  // The whole message; one that ends in ": " is the reader's own framing of the JSON parser's
  // words (where the fault is), and only that part is checked.
  std::string message;
};

class BundleReaderRejects : public ::testing::TestWithParam<BadText> {};

TEST_P(BundleReaderRejects, WithAReaderMessage) {
  auto b = parseBundle(GetParam().text);
  ASSERT_FALSE(b);
  const std::string& want = GetParam().message;
  if (want.ends_with(": ")) {
    EXPECT_TRUE(b.error().message().starts_with(want)) << b.error().message();
  } else {
    EXPECT_EQ(b.error().message(), want);
  }
}

// Positions count from 1 and point at the character that stops the parser. "{} {}" fails at its
// second opening brace, column 4; the truncated text is 54 characters long, so its end is column
// 55. Integers are judged by how they are written: 1e2 is refused although its value is whole, and
// the message quotes the number as it stood in the text, even when it is too large for 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, BundleReaderRejects,
    ::testing::Values(
        BadText{"Empty", "", "parse error at line 1, column 1: "},
        BadText{"Blank", " \n\t ", "parse error at line 2, column 3: "},
        BadText{"NotJson", "hello", "parse error at line 1, column 1: "},
        BadText{"Truncated", R"({"format": "brindlemoor-bundle", "entries": [{"type": )",
                "parse error at line 1, column 55: "},
        BadText{"TwoObjects", "{} {}", "parse error at line 1, column 4: "},
        BadText{"TrailingGarbage", "{}x", "parse error at line 1, column 3: "},
        BadText{"TopArray", "[]", "a bundle must be a JSON object, found an array"},
        BadText{"TopString", "\"x\"", "a bundle must be a JSON object, found a string"},
        BadText{"TopNull", "null", "a bundle must be a JSON object, found null"},
        BadText{"TopNumber", "1", "a bundle must be a JSON object, found a number"},
        BadText{"EntriesObject", R"({"entries": {}})",
                "cannot read an object as \"entries\": expected an array"},
        BadText{"EntriesString", R"({"entries": "x"})",
                "cannot read a string as \"entries\": expected an array"},
        BadText{"EntryNumber", R"({"entries": [5]})",
                "cannot read a number as an element of \"entries\""},
        BadText{"EntryArray", R"({"entries": [[]]})",
                "cannot read an array as an element of \"entries\""},
        BadText{"CountString", R"({"entry_count": "5"})",
                "cannot read a string as \"entry_count\": expected an integer"},
        BadText{"CountFraction", R"({"entry_count": 1.5})",
                "cannot read the number 1.5 as \"entry_count\": expected an integer"},
        BadText{"CountExponent", R"({"entry_count": 1e2})",
                "cannot read the number 1e2 as \"entry_count\": expected an integer"},
        BadText{"CountTooBig", R"({"entry_count": 9223372036854775808})",
                "cannot read the number 9223372036854775808 as \"entry_count\": expected an "
                "integer"},
        BadText{"CountHuge", R"({"entry_count": 123456789012345678901234567890})",
                "cannot read the number 123456789012345678901234567890 as \"entry_count\": "
                "expected an integer"},
        BadText{"FormatArray", R"({"format": ["brindlemoor-bundle"]})",
                "cannot read an array as \"format\": expected a string"},
        BadText{"FormatNumber", R"({"format": 1})",
                "cannot read a number as \"format\": expected a string"},
        BadText{"PinnedString", R"({"entries": [{"is_pinned": "true"}]})",
                "cannot read a string as \"is_pinned\": expected a boolean"},
        BadText{"TitleNumber", R"({"entries": [{"title": 5}]})",
                "cannot read a number as \"title\": expected a string"},
        BadText{"UsageBool", R"({"entries": [{"usage_count": true}]})",
                "cannot read a boolean as \"usage_count\": expected an integer"},
        BadText{"ContentObject", R"({"entries": [{"content": {"a": 1}}]})",
                "cannot read an object as \"content\": expected a string"},
        BadText{"BadEscape", R"({"format": "\x"})", "parse error at line 1, column 14: "},
        BadText{"ControlCharacter", "{\"format\": \"a\x01\"}",
                "parse error at line 1, column 14: "},
        // Only white space may surround the object: not a byte order mark.
        BadText{"ByteOrderMark", "\xEF\xBB\xBF{\"format\": \"brindlemoor-bundle\"}",
                "syntax error while parsing value - unexpected byte order mark"}),
    [](const auto& info) { return std::string(info.param.name); });

// 0xe9 would begin a three-byte character, but a quote follows. The bad byte must be replaced
// alone, without swallowing the quote that ends the string.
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

  // The format value is compared exactly, unlike the keys: other capitals, a trailing space, an
  // empty string and no format at all give the same error.
  for (const char* text : {R"({"version": "1"})", R"({"format": "Brindlemoor-Bundle"})",
                           R"({"format": "brindlemoor-bundle "})", R"({"format": ""})"}) {
    ASSERT_TRUE(base::writeFileAtomic(dir / "other", text, 0600));
    auto other = readBundle(dir / "other");
    ASSERT_FALSE(other) << text;
    EXPECT_EQ(other.error().message(), "not a valid Brindlemoor bundle file");
  }

  // A named pipe is refused without waiting for a writer; a file over the limit (sparse, so it
  // takes no room) before any of it is read.
  testing::Fifo fifo(dir / "pipe.clipbundle");
  ASSERT_TRUE(fifo.ok());
  auto piped =
      fifo.callWithoutBlocking<base::Result<ExportBundle>>([&] { return readBundle(fifo.path()); });
  ASSERT_TRUE(piped.has_value()) << "the read waited on the pipe";
  ASSERT_FALSE(*piped);
  EXPECT_EQ(piped->error().message(),
            "reading file: open " + fifo.path().string() + ": not a regular file");
  // The file still begins with "not json", so the size has to be checked before parsing, or the
  // error would be the one for an invalid bundle.
  std::filesystem::resize_file(dir / "bad", kMaxBundleBytes + 1);
  auto huge = readBundle(dir / "bad");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(),
            "reading file: read " + (dir / "bad").string() + ": larger than 2 GiB");

  // Both formats are accepted, and the version is not checked: "99" is no obstacle.
  for (const char* format : {"brindlemoor-bundle", "brindlemoor-secrets"}) {
    ASSERT_TRUE(base::writeFileAtomic(
        dir / "ok", std::string(R"({"version": "99", "format": ")") + format + "\"}", 0600));
    EXPECT_TRUE(readBundle(dir / "ok")) << format;
  }
}

}  // namespace
}  // namespace brindlemoor::app
