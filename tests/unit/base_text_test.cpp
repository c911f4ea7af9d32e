#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/text.h"
#include "base/utf8.h"
#include "hashing/secret_hash.h"
#include "hashing/sha256.h"
#include "launcher/version.h"

namespace brindlemoor::base {
namespace {

std::string repeat(std::string_view unit, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(Preview, CutsAtOneHundredCodePoints) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"", ""},
      {repeat("a", 100), repeat("a", 100)},
      {repeat("a", 101), repeat("a", 100) + "..."},
      {repeat("é", 100), repeat("é", 100)},  // 200 bytes, not cut
      {repeat("😀", 101), repeat("😀", 100) + "..."},
      {repeat("\xff", 100), repeat("\xff", 100)},  // uncut text stays as it is
      {repeat("\xff", 101), repeat("\xEF\xBF\xBD", 100) + "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(makePreview(c.input), c.expected) << c.input.size();
}

TEST(Preview, CountsEachBadByteAsOneCodePoint) {
  // A truncated three-byte sequence is two code points: with 99 more, the text is cut.
  std::string text = "\xE2\x82" + repeat("a", 99);
  EXPECT_EQ(countRunes(text), 101u);
  EXPECT_EQ(makePreview(text), "\xEF\xBF\xBD\xEF\xBF\xBD" + repeat("a", 98) + "...");
  // Surrogates and overlong forms are bad bytes too.
  EXPECT_EQ(countRunes("\xED\xA0\x80"), 3u);
  EXPECT_EQ(countRunes("\xC0\xAF"), 2u);
  EXPECT_EQ(countRunes("\xF4\x90\x80\x80"), 4u);
}

TEST(ValidUtf8, ReplacesEachBadByteAndKeepsValidSequences) {
  EXPECT_EQ(toValidUtf8(""), "");
  EXPECT_EQ(toValidUtf8("caf\xC3\xA9 \xEF\xBF\xBD"), "caf\xC3\xA9 \xEF\xBF\xBD");
  EXPECT_EQ(toValidUtf8("a\xFF!"), "a\xEF\xBF\xBD!");
  // An overlong form and an encoded surrogate: one replacement per byte.
  EXPECT_EQ(toValidUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(toValidUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(toValidUtf8("x\xE2\x82"), "x\xEF\xBF\xBD\xEF\xBF\xBD");  // cut short
}

TEST(TrimSpace, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trimSpace(" \t\n\u00a0x y\u3000\u2029 "), "x y");
  EXPECT_EQ(trimSpace("\u200bx"), "\u200bx");  // zero-width space is not white space
  EXPECT_EQ(trimSpace("\xff "), "\xff");
  EXPECT_EQ(trimSpace("   "), "");
}

TEST(EqualFold, UsesSimpleCaseFolding) {
  EXPECT_TRUE(equalFold("autoCleanDays", "AUTOCLEANDAYS"));
  EXPECT_TRUE(equalFold("is_pinned", "IS_PINNED"));
  EXPECT_TRUE(equalFold("usage_count", "u\u017Fage_count"));  // long s folds to s
  EXPECT_FALSE(equalFold("title", "titles"));
}

TEST(Base64, RoundTripsAndRejectsMalformedText) {
  for (std::string_view s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    EXPECT_EQ(*base64Decode(base64Encode(s)), s);
  }
  EXPECT_EQ(base64Encode("foobar"), "Zm9vYmFy");
  for (std::string_view bad : {"Zg", "Zg=", "Z===", "Zm9v YmFy", "Zm9v!mFy", "Zh=="}) {
    EXPECT_FALSE(base64Decode(bad)) << bad;
  }
}

TEST(Sha256String, IsLowerCaseHex) {
  EXPECT_EQ(hashing::SHA256String(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hashing::SHA256String("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The keyed hash of secrets must stay what it is (stored vaults rely on it): pinned by vectors
// worked out with an independent HKDF and HMAC. It is not the plain digest, and depends on the key.
TEST(SecretContentHash, IsKeyedByTheMasterKey) {
  const std::vector<std::uint8_t> key(32, 0x5A);
  EXPECT_EQ(*hashing::SecretContentHash(key, "1234"),
            "6083ca53d3bfbdac920fd278a8bef46c29de2e2ff3739017433295816a6a25b1");
  EXPECT_EQ(*hashing::SecretContentHash(key, ""),
            "697e7795d433d4feb83d1c24d374561a2d35e4d4b3a361a4e86e1c841e6b9d69");
  EXPECT_NE(*hashing::SecretContentHash(key, "1234"), hashing::SHA256String("1234"));
  const std::vector<std::uint8_t> other(32, 0x5B);
  EXPECT_NE(*hashing::SecretContentHash(other, "1234"), *hashing::SecretContentHash(key, "1234"));
  auto empty = hashing::SecretContentHash({}, "1234");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "master key is empty");
}

TEST(VersionText, TrimsAndDefaults) {
  EXPECT_EQ(launcher::versionText(), "1.3.3");
  EXPECT_EQ(launcher::versionText("  2.0.1\n"), "2.0.1");
  EXPECT_EQ(launcher::versionText(""), "1.0.0");
  EXPECT_EQ(launcher::versionText(" \t "), "1.0.0");
}

}  // namespace
}  // namespace brindlemoor::base
