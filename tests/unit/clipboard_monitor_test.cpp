/*
 * Drives the clipboard monitor without a real clipboard: a test puts text or a picture into the
 * fake backend and fires a change, and the handlers append what they receive to events. Log lines
 * are collected through a tap on the logger, so a test can check both what was captured and what
 * was reported. Monitor tests call startMonitor() before the first copy and read events right
 * after it, with no waiting. The last tests run the same fixture with a backend that exchanges
 * pictures as DIBs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/logger.h"
#include "clipboard/change_handler.h"
#include "clipboard/clipboard.h"
#include "clipboard/dib.h"
#include "clipboard/png.h"
#include "support/fake_clipboard_backend.h"

namespace brindlemoor::clipboard {
namespace {

using platform::ClipboardImage;
using platform::ImageFormat;

// One colour fills the whole picture; a different red value gives a different picture of the same
// dimensions.
base::Bytes pngOf(std::uint8_t red, std::uint32_t width = 3, std::uint32_t height = 2) {
  RgbaImage image{width, height, {}};
  for (std::uint32_t i = 0; i < width * height; ++i) {
    image.pixels.insert(image.pixels.end(), {red, 1, 2, 255});
  }
  return EncodePng(image).value();
}

class ClipboardMonitorTest : public ::testing::Test {
 protected:
  explicit ClipboardMonitorTest(ImageFormat format = ImageFormat::Png) {
    auto backend = std::make_unique<testing::FakeClipboardBackend>(format);
    // The raw pointer is taken before ownership moves into the Clipboard, and is usable only while
    // that object lives.
    fake = backend.get();
    clipboard = std::make_unique<Clipboard>(std::move(backend));
    base::Logger::instance().setTap([this](std::string_view m) { logs.emplace_back(m); });
  }
  // The logger is shared by the whole process and its tap captures this fixture, so it must be
  // cleared before the fixture is gone.
  ~ClipboardMonitorTest() override { base::Logger::instance().setTap({}); }

  void startMonitor() {
    clipboard->StartMonitor(
        cancel.context(),
        [this](const std::string& text) {
          // Thrown before the event is recorded, so a faulty round leaves no trace in events.
          if (textFault) throw std::runtime_error("handler fault");
          events.push_back("text:" + text);
        },
        [this](const base::Bytes& png) {
          // Only the size is recorded, so two pictures with PNGs of equal length cannot be told
          // apart in events.
          events.push_back("image:" + std::to_string(png.size()));
        });
  }
  void copyText(std::string text) {
    fake->text = std::move(text);
    // Dropping the picture makes this a copy of text alone; an older picture would otherwise still
    // be offered with it.
    fake->image.reset();
    fake->fireChange();
  }
  void copyImage(const base::Bytes& png, std::string alongsideText = "") {
    fake->image = ClipboardImage{ImageFormat::Png, png};
    fake->text = std::move(alongsideText);
    fake->fireChange();
  }
  std::string imageEvent(const base::Bytes& png) { return "image:" + std::to_string(png.size()); }

  testing::FakeClipboardBackend* fake = nullptr;
  std::unique_ptr<Clipboard> clipboard;
  base::CancelSource cancel;
  std::vector<std::string> events;
  std::vector<std::string> logs;
  bool textFault = false;
};

TEST_F(ClipboardMonitorTest, RepeatsAreHandedOnOnlyAfterSomethingElse) {
  startMonitor();
  const base::Bytes picture = pngOf(9);
  copyText("A");
  copyText("A");  // same text again: nothing
  copyImage(picture);
  copyText("A");  // the image cleared the last text
  // Text and picture each clear the memory of the other, so the second "A" is dropped but the
  // third counts as new.
  EXPECT_EQ(events, (std::vector<std::string>{"text:A", imageEvent(picture), "text:A"}));
  EXPECT_EQ(logs, (std::vector<std::string>{"[clipboard] captured image (" +
                                            std::to_string(picture.size()) + " bytes)"}));
}

TEST_F(ClipboardMonitorTest, ImageWinsOverItsTextUntilTheSameImageIsSeenAgain) {
  startMonitor();
  const base::Bytes picture = pngOf(7);
  copyImage(picture, "caption");
  EXPECT_EQ(events, (std::vector<std::string>{imageEvent(picture)}));
  // Another program adds a format: the same picture is still there, so the text counts...
  fake->fireChange();
  EXPECT_EQ(events, (std::vector<std::string>{imageEvent(picture), "text:caption"}));
  // ...and having handed on the text, the picture is new again.
  fake->fireChange();
  EXPECT_EQ(events,
            (std::vector<std::string>{imageEvent(picture), "text:caption", imageEvent(picture)}));
}

TEST_F(ClipboardMonitorTest, OwnWriteIsSkippedOnce) {
  startMonitor();
  // A successful write makes the monitor skip the next change, which is the notification the write
  // itself causes.
  ASSERT_TRUE(clipboard->WriteText("mine"));
  fake->fireChange();  // the echo of our own write
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(fake->textReads, 0) << "the echo is not even read";
  copyText("theirs");
  ASSERT_TRUE(clipboard->WriteImage(pngOf(3)));
  fake->fireChange();
  // The same text as our own earlier write is still captured: that write was skipped, not
  // remembered as the last text.
  copyText("mine");
  EXPECT_EQ(events, (std::vector<std::string>{"text:theirs", "text:mine"}));
}

TEST_F(ClipboardMonitorTest, FailedWriteLeavesTheNextChangeToBeCaptured) {
  startMonitor();
  // A write that fails causes no change of its own, so it must not leave a skip behind; otherwise
  // "next" would be swallowed.
  fake->writeError = base::Error("clipboard is busy");
  EXPECT_FALSE(clipboard->WriteText("mine"));
  EXPECT_FALSE(clipboard->WriteImage(pngOf(1)));
  auto bad = clipboard->WriteImage(base::asBytes("not a png"));
  ASSERT_FALSE(bad);
  fake->writeError.reset();
  copyText("next");
  EXPECT_EQ(events, (std::vector<std::string>{"text:next"}));
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(logs[0], "[clipboard] text write error: clipboard is busy");
  EXPECT_EQ(logs[1], "[clipboard] image write error: clipboard is busy");
  EXPECT_EQ(logs[2], "[clipboard] image write error: " + bad.error().message());
  EXPECT_TRUE(bad.error().message().starts_with("decode PNG: "));
  // The one write counted is the valid picture, which reached the backend and was refused there.
  EXPECT_EQ(fake->imageWrites, 1) << "an undecodable PNG never reaches the clipboard";
}

TEST_F(ClipboardMonitorTest, FaultsAreLoggedAndSurvived) {
  startMonitor();
  // The first fault comes from the handler, the second from the backend's read. Both are caught
  // and logged under the same prefix, and the monitor goes on to capture "fine".
  textFault = true;
  copyText("boom");
  textFault = false;
  fake->throwOnReadText = true;
  copyText("unreadable");
  fake->throwOnReadText = false;
  copyText("fine");
  EXPECT_EQ(events, (std::vector<std::string>{"text:fine"}));
  EXPECT_EQ(logs, (std::vector<std::string>{"[clipboard] recovered from panic: handler fault",
                                            "[clipboard] recovered from panic: fake read fault"}));
}

TEST_F(ClipboardMonitorTest, ReadErrorsAreLoggedAndTheNextCopyIsTaken) {
  startMonitor();
  // A failed picture read does not end the copy; the text is still read and handed on.
  fake->readImageError = base::Error("OpenClipboard failed after 10 attempts: access denied");
  copyText("still text");
  fake->readImageError.reset();
  fake->readTextError = base::Error("OpenClipboard failed after 10 attempts: access denied");
  copyText("lost");
  fake->readTextError.reset();
  // The failed read did not record "lost" as the last text, so copying it again is not taken for a
  // repeat.
  copyText("lost");  // the same text again, now readable
  // The read succeeds but the bytes do not decode, and the text copied alongside is used instead.
  copyImage(base::toBuffer(base::asBytes("\x89PNG but broken")), "fallback");
  EXPECT_EQ(events, (std::vector<std::string>{"text:still text", "text:lost", "text:fallback"}));
  EXPECT_EQ(logs, (std::vector<std::string>{
                      "[clipboard] could not read the copied image: OpenClipboard failed after 10 "
                      "attempts: access denied",
                      "[clipboard] could not read the copied text: OpenClipboard failed after 10 "
                      "attempts: access denied",
                      "[clipboard] could not read the copied image: decode PNG: end of stream"}));
}

TEST_F(ClipboardMonitorTest, ATextOverTheReadLimitStillReplacesTheLastOne) {
  startMonitor();
  const base::Bytes picture = pngOf(5);
  auto copyOversized = [&] {
    // The attached cause sets this error apart from other read errors. The content is unknown, but
    // the copy did replace what was on the clipboard, so the last text and picture are forgotten.
    fake->readTextError = base::Error::withCause("clipboard content exceeds 5000000 bytes",
                                                 platform::ErrContentTooLarge());
    copyText("");
    fake->readTextError.reset();
  };
  copyText("A");
  copyOversized();
  copyText("A");  // new again after the oversized copy
  copyImage(picture);
  copyOversized();
  copyImage(picture);  // the oversized text cleared the last picture too
  EXPECT_EQ(events, (std::vector<std::string>{"text:A", "text:A", imageEvent(picture),
                                              imageEvent(picture)}));
  // Any other read error leaves the last text in place.
  copyText("B");
  // Without that cause the error says nothing about a new copy, so "B" stays remembered as the
  // last text.
  fake->readTextError = base::Error("owner did not answer");
  copyText("");
  fake->readTextError.reset();
  copyText("B");
  EXPECT_EQ(events.back(), "text:B");
  // Two texts "A", two pictures and one "B"; the second "B" is dropped as a repeat.
  EXPECT_EQ(events.size(), 5u);
}

TEST_F(ClipboardMonitorTest, ConcealedAndTooSlowCopiesAreSkippedWithOneLine) {
  startMonitor();
  const base::Error tooSlow = base::Error::withCause(
      "clipboard owner was too slow to hand over its content (incremental transfer)",
      platform::ErrOwnerTooSlow());
  struct Case {
    base::Error error;
    std::string line;
  };
  const Case cases[] = {
      {platform::ErrConcealed(), "[clipboard] skipped a copy its source marked as concealed"},
      {tooSlow, "[clipboard] skipped a copy: " + tooSlow.message()},
  };
  int round = 0;
  for (const Case& c : cases) {
    // Either read may be the one that reports the problem, so each error is tried in both places.
    for (bool onImageRead : {true, false}) {
      SCOPED_TRACE(c.line + (onImageRead ? " (image read)" : " (text read)"));
      // A new number each round keeps the text from being dropped as a repeat of the round before.
      const std::string text = "copy " + std::to_string(round++);
      events.clear();
      logs.clear();
      copyText(text);
      (onImageRead ? fake->readImageError : fake->readTextError) = c.error;
      // The copy above has already read the text, so the check below compares with this count
      // instead of zero.
      const int textReads = fake->textReads;
      copyText(text);
      fake->readImageError.reset();
      fake->readTextError.reset();
      EXPECT_EQ(logs, (std::vector<std::string>{c.line}));
      if (onImageRead) {
        EXPECT_EQ(fake->textReads, textReads) << "the copy is given up whole";
      }
      // The skipped copy replaced the last one: the same text again is a new copy.
      copyText(text);
      // The first and third copies are handed on; the skipped one in between shows only as its log
      // line.
      EXPECT_EQ(events, (std::vector<std::string>{"text:" + text, "text:" + text}));
    }
  }
}

TEST_F(ClipboardMonitorTest, StoppedReadsEndTheCopyQuietly) {
  startMonitor();
  // A stop during the picture read ends the whole copy, so the text is not even tried. The second
  // half stops at the text read, and neither leaves an event or a log line.
  fake->readImageError = platform::ErrReadStopped();
  copyText("during shutdown");
  EXPECT_EQ(fake->textReads, 0);
  fake->readImageError.reset();
  fake->readTextError = platform::ErrReadStopped();
  copyText("during shutdown");
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(logs.empty());
}

TEST_F(ClipboardMonitorTest, ReadsOfOneCopyShareADeadlineAndStopWithTheContext) {
  startMonitor();
  const auto before = std::chrono::steady_clock::now();
  copyText("bounded");
  const auto after = std::chrono::steady_clock::now();
  ASSERT_EQ(fake->readBounds.size(), 2u);  // image, then text
  const platform::ReadBounds& image = fake->readBounds[0];
  const platform::ReadBounds& text = fake->readBounds[1];
  // The deadline is set once per copy, so a slow picture read uses up time that the text read
  // would have had.
  EXPECT_EQ(image.deadline, text.deadline);
  // The copy started somewhere between the two clock readings, so its deadline must lie between
  // each of them plus the timeout.
  EXPECT_GE(image.deadline, before + ChangeHandlerOptions{}.copyTimeout);
  EXPECT_LE(image.deadline, after + ChangeHandlerOptions{}.copyTimeout);
  EXPECT_FALSE(text.stop.stop_requested());
  cancel.cancel();
  EXPECT_TRUE(text.stop.stop_requested()) << "cancelling the monitor ends a read in progress";
}

TEST_F(ClipboardMonitorTest, CancellingStopsNotifications) {
  startMonitor();
  EXPECT_TRUE(fake->listening);
  // Cancelling takes effect before the call returns: the backend has stopped listening by the next
  // line.
  cancel.cancel();
  EXPECT_FALSE(fake->listening);
  copyText("after");
  EXPECT_TRUE(events.empty());
}

TEST_F(ClipboardMonitorTest, SetUpFailureIsLogged) {
  // Must be set before startMonitor(), because the failure arises while the listener is being
  // added.
  fake->startError = base::Error("failed to add listener: no XFixes");
  startMonitor();
  EXPECT_EQ(logs, (std::vector<std::string>{"[clipboard] failed to add listener: no XFixes"}));
}

TEST_F(ClipboardMonitorTest, TextIsValidUtf8UpToTheFirstNul) {
  // The length is given because a plain literal would already end at the NUL, leaving nothing to
  // cut off.
  fake->text = std::string("abc\0def", 7);
  EXPECT_EQ(clipboard->ReadClipboardText().value(), "abc");
  fake->text = "caf\xe9 \xF0\x9F\x98\x80";
  // A lone E9 byte is not valid UTF-8 and becomes the replacement character EF BF BD, while the
  // valid four-byte character after it passes unchanged.
  EXPECT_EQ(clipboard->ReadClipboardText().value(), "caf\xEF\xBF\xBD \xF0\x9F\x98\x80");
  fake->text.clear();
  EXPECT_EQ(clipboard->ReadClipboardText().value(), "");
}

TEST_F(ClipboardMonitorTest, TextWithNulIsNotWritten) {
  auto result = clipboard->WriteClipboardText(std::string_view("a\0b", 3));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "invalid argument");
  // The text is refused before the backend is called, so the clipboard keeps its old content.
  EXPECT_EQ(fake->textWrites, 0);
}

TEST_F(ClipboardMonitorTest, PngBackendGetsThePngAsIs) {
  const base::Bytes png = pngOf(5);
  ASSERT_TRUE(clipboard->WriteClipboardImage(png));
  ASSERT_TRUE(fake->image.has_value());
  EXPECT_EQ(fake->image->format, ImageFormat::Png);
  // Byte for byte the same PNG, neither decoded and encoded again nor converted.
  EXPECT_EQ(fake->image->data, png);
  EXPECT_EQ(clipboard->ReadClipboardImage().value(), png);
  fake->image.reset();
  // An empty clipboard is a successful read with no bytes, not an error.
  EXPECT_TRUE(clipboard->ReadClipboardImage().value().empty());
}

// Runs the inherited helpers against a backend that takes and gives pictures as DIBs, which brings
// the conversion in both directions into play.
class DibClipboardTest : public ClipboardMonitorTest {
 protected:
  DibClipboardTest() : ClipboardMonitorTest(ImageFormat::Dib) {}
};

TEST_F(DibClipboardTest, ImagesCrossAsDibs) {
  ASSERT_TRUE(clipboard->WriteClipboardImage(pngOf(5)));
  ASSERT_TRUE(fake->image.has_value());
  EXPECT_EQ(fake->image->format, ImageFormat::Dib);
  // The 3x2 picture becomes a 40-byte header and 24 bytes of pixels.
  EXPECT_EQ(fake->image->data.size(), 64u);

  auto png = clipboard->ReadClipboardImage();
  ASSERT_TRUE(png.has_value());
  // Pixels are compared because a PNG made from the DIB need not have the same bytes as the one
  // written.
  EXPECT_EQ(DecodePng(*png)->pixels, DecodePng(pngOf(5))->pixels);

  // One byte short of a header counts as no picture, whereas 40 zero bytes are a full header whose
  // bit depth of 0 is an error.
  fake->image = ClipboardImage{ImageFormat::Dib, base::Bytes(39, 0)};
  EXPECT_TRUE(clipboard->ReadClipboardImage().value().empty());
  fake->image = ClipboardImage{ImageFormat::Dib, base::Bytes(40, 0)};
  EXPECT_EQ(clipboard->ReadClipboardImage().error().message(), "unsupported bit depth: 0");
}

TEST_F(DibClipboardTest, APictureInAFormWeDoNotTakeIsLoggedAndItsTextTaken) {
  startMonitor();
  // A whole header with bit depth 0, so the read succeeds and the conversion fails. That must cost
  // only the picture, not the caption beside it.
  fake->image = ClipboardImage{ImageFormat::Dib, base::Bytes(40, 0)};
  fake->text = "the picture's caption";
  fake->fireChange();
  EXPECT_EQ(events, (std::vector<std::string>{"text:the picture's caption"}));
  EXPECT_EQ(logs, (std::vector<std::string>{
                      "[clipboard] could not read the copied image: unsupported bit depth: 0"}));
}

}  // namespace
}  // namespace brindlemoor::clipboard
