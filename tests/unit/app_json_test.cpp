/*
 * Pins the exact JSON text that toJson builds for records, settings, results and export bundles.
 * Dumping a value and comparing the whole string means that a renamed, reordered, added or dropped
 * key fails the test. The bundle test also covers keys that are written only when their field is
 * set, by checking one bundle that leaves them empty and one that fills them.
 */
#include <gtest/gtest.h>

#include "app/json.h"

namespace brindlemoor::app {
namespace {

TEST(AppJson, RecordsUseTheirKeysInOrder) {
  storage::Entry entry{"id-1", "prev", "code", "", "2025-03-07T14:05:09.1234567Z", true, 3, ""};
  EXPECT_EQ(toJson(entry).dump(),
            R"({"id":"id-1","content_preview":"prev","type":"code","title":"",)"
            R"("created_at":"2025-03-07T14:05:09.1234567Z","is_pinned":true,"usage_count":3,)"
            R"("last_used_at":""})");
  EXPECT_EQ(toJson(std::vector<storage::Entry>{}).dump(), "[]");

  storage::Tag tag{"code", "code", "Code", "#fff", "#000", "code-2"};
  EXPECT_EQ(toJson(tag).dump(),
            R"({"id":"code","name":"code","label":"Code","color":"#fff","bg_color":"#000",)"
            R"("icon":"code-2"})");
  EXPECT_EQ(toJson(std::vector<storage::Tag>{}).dump(), "[]");

  EXPECT_EQ(toJson(config::Settings{true, -1, 2}).dump(),
            R"({"autoCleanEnabled":true,"autoCleanDays":-1,"autoCleanUsage":2})");
  EXPECT_EQ(toJson(ExportResult{}).dump(),
            R"({"exported":0,"secrets_count":0,"bundle_path":"","secrets_path":""})");
  EXPECT_EQ(toJson(ImportResult{}).dump(), R"({"imported":0,"skipped":0,"failed":0,"errors":[]})");
  EXPECT_EQ(toJson(ImportResult{1, 2, 1, {"insert a: boom"}}).dump(),
            R"({"imported":1,"skipped":2,"failed":1,"errors":["insert a: boom"]})");
  // std::map iterates in key order, so "pinned" comes out before "total" although the initialiser
  // lists them the other way round.
  EXPECT_EQ(toJson(std::map<std::string, std::int64_t>{{"total", 0}, {"pinned", 0}}).dump(),
            R"({"pinned":0,"total":0})");
}

TEST(AppJson, BundlePreviewLeavesOutEmptyOptionalKeys) {
  ExportBundle bundle;
  bundle.Version = "1";
  bundle.Format = "brindlemoor-secrets";
  bundle.EntryCount = 5;
  BundleEntry& e = bundle.Entries.emplace_back();
  e.Type = "secret";
  e.Content = "pw";
  const std::string expected =
      R"({"version":"1","format":"brindlemoor-secrets","app_version":"","exported_at":"",)"
      R"("entry_count":5,"entries":[{"type":"secret","title":"","content":"pw",)"
      R"("content_preview":"","is_pinned":false,"created_at":"","usage_count":0}]})";
  EXPECT_EQ(toJson(bundle).dump(), expected);
  // A moved bundle must give the same text as the lvalue above. This check comes last because the
  // contents of bundle are not relied on after the move.
  EXPECT_EQ(toJson(std::move(bundle)).dump(), expected);

  ExportBundle full;
  full.Warning = "w";
  BundleEntry& f = full.Entries.emplace_back();
  f.ID = "i";
  f.Hash = "h";
  auto json = toJson(full);
  EXPECT_EQ(json["warning"], "w");
  // begin() is the entry's first key, so this fails if a filled ID is appended after the other
  // keys instead of leading them.
  EXPECT_EQ(json["entries"][0].begin().key(), "id");
  EXPECT_EQ(json["entries"][0]["hash"], "h");
  EXPECT_EQ(toJson(ExportBundle{})["entries"].dump(), "[]");
}

}  // namespace
}  // namespace brindlemoor::app
