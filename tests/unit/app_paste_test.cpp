/*
 * Runs the service's paste and image preview paths against a fake store, a recording clipboard
 * writer and captured logs. A paste looks the clip up in the store, fetches text or reads an image
 * file (decrypting it if needed), hands the result to the writer and then counts the use. The
 * tests check what reached the writer, which store operations ran and in what order, and the log
 * lines written on the way. Image rows hold a file path as their content, so the helpers write a
 * real file under the images directory and add a row that points to it.
 */
#include <gtest/gtest.h>

#include "app/service.h"
#include "base/base64.h"
#include "base/fileio.h"
#include "crypto/envelope.h"
#include "crypto/file.h"
#include "security/keymanager.h"
#include "storage/errors.h"
#include "support/app_doubles.h"
#include "support/fake_store.h"
#include "support/temp_dir.h"

namespace brindlemoor::app {
namespace {

using testing::makeRow;

// Not a real PNG: the service passes the bytes through without decoding them.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\xff pixels", 9);

// The service is declared last because it is built from the members above it. Members are
// destroyed in reverse order, so it also goes before the store, writer and key manager it was
// given.
class ServicePasteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(images);
    // The same 32-byte key is kept in the fixture and given to the key manager, so files that
    // addEncryptedImage encrypts with it can be opened by the service until a test calls
    // keys.Lock().
    key = base::Bytes(32, 0x5a);
    keys.SetUnlockedKey(key);
  }

  std::string addPlainImage(const std::string& id, const std::string& name) {
    std::filesystem::path path = images / name;
    // EXPECT is used because this helper returns a string: the ASSERT macros return without a
    // value and compile only in void functions.
    EXPECT_TRUE(base::writeFileAtomic(path, kPng, 0644));
    store.rows.push_back(makeRow(id, "image", path.string()));
    return path.string();
  }

  std::string addEncryptedImage(const std::string& id, const std::string& name) {
    std::filesystem::path path = images / name;
    auto payload = crypto::EncryptWithEnvelope(key, base::asBytes(kPng));
    EXPECT_TRUE(payload);
    EXPECT_TRUE(crypto::SaveEncryptedPayloadFile(path, *payload));
    store.rows.push_back(makeRow(id, "image", path.string()));
    return path.string();
  }

  // Keeps only the lines with the paste prefix, so indexes into the result count paste messages
  // alone. Tests that expect no logging at all look at logs.lines() instead.
  std::vector<std::string> pasteLog() const {
    return testing::linesStartingWith(logs, "[SelectForPaste]");
  }

  // Reduces the recorded calls to their operation names, in call order and without arguments. A
  // call that was made to fail is listed too.
  std::vector<std::string> opsCalled() const {
    std::vector<std::string> ops;
    for (const auto& call : store.calls()) ops.push_back(call.op);
    return ops;
  }

  testing::TempDir dir;
  std::filesystem::path images = dir / "images";
  testing::FakeStore store;
  testing::RecordingWriter writer;
  security::MasterKeyManager keys;
  base::Bytes key;
  testing::LogCapture logs;
  Service service{store, &keys, nullptr, nullptr, "1.3.3", writer, images};
};

TEST_F(ServicePasteTest, TextClipGoesToTheClipboardAndIsCounted) {
  const std::string text = "SELECT * FROM users; -- private";
  store.rows.push_back(makeRow("e1", "sql", text));
  ASSERT_TRUE(service.SelectForPaste("e1"));
  EXPECT_EQ(writer.texts, std::vector<std::string>{text});
  EXPECT_EQ(store.find("e1")->UsageCount, 1);
  // A successful paste logs four lines. The clip appears in them only by id, type and length: the
  // statement above is 31 bytes long, and the check for a word from its end shows that the text
  // itself was not logged.
  EXPECT_EQ(pasteLog(), (std::vector<std::string>{
                            "[SelectForPaste] called with entryID=e1",
                            "[SelectForPaste] entryType=sql, fullContentLen=31",
                            "[SelectForPaste] writing text to clipboard (len=31)",
                            "[SelectForPaste] text paste SUCCESS",
                        }));
  EXPECT_EQ(testing::joined(logs).find("private"), std::string::npos);
}

TEST_F(ServicePasteTest, SecretClipIsPastedDecryptedAndOnlyLengthsAreLogged) {
  // The store hands out a secret's plaintext only through PasteTextByID.
  store.rows.push_back(makeRow("s1", "secret", "hunter2-password"));
  // GetFullContent gives no text for a secret, hence fullContentLen=0 in the second line. The 16
  // bytes written come from the later PasteTextByID call, so the two lengths differ here while
  // they agree for plain text.
  ASSERT_TRUE(service.SelectForPaste("s1"));
  EXPECT_EQ(writer.texts, std::vector<std::string>{"hunter2-password"});
  EXPECT_EQ(pasteLog(), (std::vector<std::string>{
                            "[SelectForPaste] called with entryID=s1",
                            "[SelectForPaste] entryType=secret, fullContentLen=0",
                            "[SelectForPaste] writing text to clipboard (len=16)",
                            "[SelectForPaste] text paste SUCCESS",
                        }));
  EXPECT_EQ(testing::joined(logs).find("hunter2"), std::string::npos);
}

TEST_F(ServicePasteTest, PlainImageIsPastedAndPreviewedAsADataURL) {
  const std::string path = addPlainImage("i1", "20250307_140509.png");
  ASSERT_TRUE(service.SelectForPaste("i1"));
  EXPECT_EQ(writer.images, std::vector<std::string>{kPng});
  EXPECT_EQ(store.find("i1")->UsageCount, 1);
  // The content length logged for an image is that of its path, while the write line gives the
  // size of the file: 8 signature bytes plus 9 more make 17.
  EXPECT_EQ(pasteLog(),
            (std::vector<std::string>{
                "[SelectForPaste] called with entryID=i1",
                "[SelectForPaste] entryType=image, fullContentLen=" + std::to_string(path.size()),
                "[SelectForPaste] writing image to clipboard (17 bytes)",
                "[SelectForPaste] image paste SUCCESS",
            }));

  auto url = service.GetImageDataURL("i1");
  ASSERT_TRUE(url) << url.error().message();
  const std::string prefix = "data:image/png;base64,";
  ASSERT_TRUE(url->starts_with(prefix));
  // Decoding what follows the prefix and comparing it with the file's bytes shows that the zero
  // byte and the 0xff byte survive the round trip.
  EXPECT_EQ(base::base64Decode(url->substr(prefix.size())), kPng);
}

TEST_F(ServicePasteTest, EncryptedImageIsDecryptedInMemoryOnly) {
  addEncryptedImage("i2", "shot.png.enc");
  ASSERT_TRUE(service.SelectForPaste("i2"));
  EXPECT_EQ(writer.images, std::vector<std::string>{kPng});
  auto url = service.GetImageDataURL("i2");
  ASSERT_TRUE(url) << url.error().message();
  EXPECT_EQ(*url, "data:image/png;base64," + base::base64Encode(kPng));

  // Both calls above needed the decrypted bytes. Finding just the .enc file afterwards shows that
  // neither left a decrypted copy in the images directory.
  std::vector<std::string> files;
  for (const auto& f : std::filesystem::directory_iterator(images)) {
    files.push_back(f.path().filename().string());
  }
  EXPECT_EQ(files, std::vector<std::string>{"shot.png.enc"});
}

// A locked key manager and no key manager at all must look the same to the caller: both the
// message and the ErrLocked identity are checked, for pasting and for the data URL.
TEST_F(ServicePasteTest, EncryptedImageWithoutKeyFailsLockedAfterTwoLogLines) {
  addEncryptedImage("i3", "locked.png.enc");
  keys.Lock();
  testing::RecordingWriter otherWriter;
  Service noManager{store, nullptr, nullptr, nullptr, "", otherWriter, images};
  for (Service* svc : {&service, &noManager}) {
    auto pasted = svc->SelectForPaste("i3");
    ASSERT_FALSE(pasted);
    EXPECT_EQ(pasted.error().message(), "secret session is locked");
    EXPECT_TRUE(base::is(pasted.error(), security::ErrLocked()));
    auto url = svc->GetImageDataURL("i3");
    ASSERT_FALSE(url);
    EXPECT_TRUE(base::is(url.error(), security::ErrLocked()));
  }
  auto lines = pasteLog();
  // Two services each log the "called" and "entryType" lines and then stop, which makes four. The
  // locked error is returned without a log line of its own, unlike a failed file read.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "[SelectForPaste] entryType=image, fullContentLen=" +
                          std::to_string((images / "locked.png.enc").string().size()));
  EXPECT_TRUE(writer.images.empty());
  EXPECT_TRUE(otherWriter.images.empty());
  EXPECT_EQ(store.find("i3")->UsageCount, 0);
}

TEST_F(ServicePasteTest, MissingImageFileFailsWithTheReadErrorAndChangesNothing) {
  const std::string path = addPlainImage("i4", "gone.png");
  std::filesystem::remove(path);
  auto pasted = service.SelectForPaste("i4");
  ASSERT_FALSE(pasted);
  auto lines = pasteLog();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "[SelectForPaste] ReadFile error: " + pasted.error().message());
  EXPECT_NE(pasted.error().message().find("gone.png"), std::string::npos);
  EXPECT_TRUE(writer.images.empty());
  // Checked before the data URL call below, so the list holds just the paste's own operations.
  // RecordUsage is absent: a clip that could not be read is not counted as used.
  EXPECT_EQ(opsCalled(), std::vector<std::string>{"GetFullContent"});
  EXPECT_FALSE(service.GetImageDataURL("i4"));
}

// The path in an image row is checked against the images directory before the file is used. The
// rows try an absolute path elsewhere, ".." steps that climb out, a symlink that lies inside but
// points outside, the directory itself, and an encrypted name elsewhere.
TEST_F(ServicePasteTest, ImageFilesOutsideTheImagesDirectoryAreNotRead) {
  testing::TempDir elsewhere;
  ASSERT_TRUE(base::writeFileAtomic(elsewhere / "private.png", kPng, 0600));
  std::filesystem::create_symlink(elsewhere / "private.png", images / "link.png");
  // A text entry retyped to "image" carries whatever path its text held.
  store.rows.push_back(makeRow("abs", "image", (elsewhere / "private.png").string()));
  store.rows.push_back(
      makeRow("dots", "image", (images / ".." / ".." / "etc" / "hostname").string()));
  store.rows.push_back(makeRow("link", "image", (images / "link.png").string()));
  store.rows.push_back(makeRow("dir", "image", images.string()));
  // No such file is created, yet the expected error is still the one about the directory. The
  // location is therefore judged before any attempt to read or decrypt.
  store.rows.push_back(makeRow("enc", "image", (elsewhere / "x.png.enc").string()));
  for (const char* id : {"abs", "dots", "link", "dir", "enc"}) {
    auto pasted = service.SelectForPaste(id);
    ASSERT_FALSE(pasted) << id;
    EXPECT_EQ(pasted.error().message(), "image file is outside the images directory");
    auto url = service.GetImageDataURL(id);
    ASSERT_FALSE(url) << id;
    EXPECT_EQ(url.error().message(), "image file is outside the images directory");
  }
  EXPECT_TRUE(writer.images.empty());
}

// The clipboard already holds the clip when the use is counted, so an error from RecordUsage is
// logged and the paste still succeeds.
TEST_F(ServicePasteTest, FailedUsageCountDoesNotFailThePaste) {
  store.failOn("RecordUsage", "database is locked");
  store.rows.push_back(makeRow("t", "text", "hello"));
  addPlainImage("i", "ok.png");
  ASSERT_TRUE(service.SelectForPaste("t"));
  ASSERT_TRUE(service.SelectForPaste("i"));
  EXPECT_EQ(writer.texts.size(), 1u);
  EXPECT_EQ(writer.images.size(), 1u);
  auto lines = pasteLog();
  // Each paste logs its usual four lines plus the RecordUsage error, so two pastes give ten. The
  // text paste fills indexes 0 to 4 and the image paste 5 to 9, with the error fourth in each
  // group, at 3 and 8.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[3], "[SelectForPaste] RecordUsage error: database is locked");
  EXPECT_EQ(lines[4], "[SelectForPaste] text paste SUCCESS");
  EXPECT_EQ(lines[8], "[SelectForPaste] RecordUsage error: database is locked");
  EXPECT_EQ(lines[9], "[SelectForPaste] image paste SUCCESS");
}

// One step of a paste that is made to fail. logLine is the text expected before the error message,
// and ops lists the store operations expected up to and including the failure.
struct FailureCase {
  const char* name;
  const char* failingOp;  // store operation, or "writer"
  const char* entryType;
  const char* logLine;
  std::vector<std::string> ops;
};

class ServicePasteFailure : public ServicePasteTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ServicePasteFailure, StopsAtTheFirstErrorWithItsLogLine) {
  const FailureCase& c = GetParam();
  // An image needs a real file behind its row. Without one the paste would stop at the read and
  // never reach the writer.
  if (std::string(c.entryType) == "image") {
    addPlainImage("x", "x.png");
  } else {
    store.rows.push_back(makeRow("x", c.entryType, "some text"));
  }
  if (std::string(c.failingOp) == "writer") {
    writer.failure = base::Error("clipboard busy");
  } else {
    store.failOn(c.failingOp, "clipboard busy");
  }
  auto pasted = service.SelectForPaste("x");
  ASSERT_FALSE(pasted);
  EXPECT_EQ(pasted.error().message(), "clipboard busy");  // unchanged
  // The failure line must be the last one, so nothing is logged after the step that failed, and
  // the error text follows the prefix unaltered.
  EXPECT_EQ(pasteLog().back(), std::string(c.logLine) + "clipboard busy");
  EXPECT_EQ(opsCalled(), c.ops);
}

// The cases follow the order of the steps. A text clip is looked up with GetFullContent and its
// text then fetched with PasteTextByID, while an image needs just the first, since its path is
// already known. RecordUsage is in none of the lists because it runs after a successful write.
INSTANTIATE_TEST_SUITE_P(Steps, ServicePasteFailure,
                         ::testing::Values(FailureCase{"FullContent",
                                                       "GetFullContent",
                                                       "text",
                                                       "[SelectForPaste] GetFullContent error: ",
                                                       {"GetFullContent"}},
                                           FailureCase{"PasteText",
                                                       "PasteTextByID",
                                                       "secret",
                                                       "[SelectForPaste] PasteTextByID error: ",
                                                       {"GetFullContent", "PasteTextByID"}},
                                           FailureCase{"WriteText",
                                                       "writer",
                                                       "text",
                                                       "[SelectForPaste] WriteText error: ",
                                                       {"GetFullContent", "PasteTextByID"}},
                                           FailureCase{"WriteImage",
                                                       "writer",
                                                       "image",
                                                       "[SelectForPaste] WriteImage error: ",
                                                       {"GetFullContent"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike SelectForPaste, GetImageDataURL writes no log lines here, even when it fails. An unknown
// id gives the store's own message, not the one about the type.
TEST_F(ServicePasteTest, DataURLOfATextClipOrUnknownIdFails) {
  store.rows.push_back(makeRow("t", "text", "hello"));
  EXPECT_EQ(service.GetImageDataURL("t").error().message(), "entry is not an image");
  EXPECT_EQ(service.GetImageDataURL("nope").error().message(), "no rows in result set");
  EXPECT_TRUE(logs.lines().empty());
}

// PasteLatest makes one store call that finds the clip and returns its text, so there is no id
// lookup and no RecordUsage. The type filter loses its outer spaces before it reaches the store.
TEST_F(ServicePasteTest, PasteLatestTrimsTheFilterAndLogsNothing) {
  store.rows.push_back(makeRow("t", "text", "latest"));
  ASSERT_TRUE(service.PasteLatest("  text "));
  EXPECT_EQ(store.calls().at(0), (testing::FakeStore::Call{"PasteLatestText", {"text"}}));
  EXPECT_EQ(writer.texts, std::vector<std::string>{"latest"});
  EXPECT_EQ(opsCalled(), std::vector<std::string>{"PasteLatestText"});  // no usage counted

  writer.failure = base::Error("clipboard busy");
  EXPECT_EQ(service.PasteLatest("").error().message(), "clipboard busy");
  store.rows.clear();  // an empty vault: the store's own ErrNoRows comes back as it is
  auto none = service.PasteLatest("");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no rows in result set");
  // base::is compares the error's identity, not just its text, so callers can tell an empty vault
  // from other failures.
  EXPECT_TRUE(base::is(none.error(), storage::ErrNoRows()));
  EXPECT_TRUE(logs.lines().empty());
}

}  // namespace
}  // namespace brindlemoor::app
