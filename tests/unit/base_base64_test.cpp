/*
 * Runs tables of texts through the decoders and compares either the decoded bytes or the exact
 * error message. The first test holds the strict decoder and its form without a message to the
 * same verdicts, and encodes each success back to the text it came from. The second covers the
 * decoder for key material, whose offsets still count the line breaks it passes over.
 */
#include <gtest/gtest.h>

#include "base/base64.h"

namespace brindlemoor::base {
namespace {

struct DecodeCase {
  std::string_view text;
  std::string_view decoded;  // empty with a non-empty error
  std::string_view error;
};

// A wrong character is reported where it stands, an unfinished group at its start: "Zm9vYmF" fails
// at 4, where "YmF" begins. Missing padding is reported at the end of the text, as 3 for "Zg=".
TEST(Base64, DecodeReportsTheOffendingOffset) {
  const DecodeCase cases[] = {
      {"", "", ""},
      {"Zm9vYmFy", "foobar", ""},
      {"Zm9vYg==", "foob", ""},
      {"Zm9vYmE=", "fooba", ""},
      {"Zm9v!mFy", "", "illegal base64 data at input byte 4"},
      {"Zm9vYmF", "", "illegal base64 data at input byte 4"},
      {"Zg=", "", "illegal base64 data at input byte 3"},
      {"Z===", "", "illegal base64 data at input byte 1"},
      {"Zg=x", "", "illegal base64 data at input byte 2"},
      {"Zg==Zg==", "", "illegal base64 data at input byte 4"},
      {"Zh==", "", "illegal base64 data at input byte 1"},  // stray low bits
      {"Zm9vYg==\n", "", "illegal base64 data at input byte 8"},
  };
  for (const auto& c : cases) {
    auto checked = base64DecodeChecked(c.text);
    auto plain = base64Decode(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(checked) << c.text << ": " << checked.error().message();
      EXPECT_EQ(*checked, c.decoded);
      EXPECT_EQ(plain, std::string(c.decoded));
      EXPECT_EQ(base64Encode(*checked), c.text);
    } else {
      ASSERT_FALSE(checked) << c.text;
      EXPECT_EQ(checked.error().message(), c.error) << c.text;
      EXPECT_FALSE(plain) << c.text;
    }
  }
}

// Key material from other tools: line breaks anywhere are passed over, any other character that
// is not Base64 fails at its offset in the whole text, line breaks counted.
TEST(Base64, SecretDecodingSkipsLineBreaksOnly) {
  // In "Zm9v\r\n\tYmFy" the tab is at 6, since the two line-break characters before it count.
  const DecodeCase cases[] = {
      {"Zm9vYmFy", "foobar", ""},
      {"Zm9vYg==\n", "foob", ""},
      {"Zm9v\r\nYmFy\r\n", "foobar", ""},
      {"\nZm\r9vY\ng=\n=", "foob", ""},
      {"\r\n", "", ""},
      {"Zm9v YmFy", "", "illegal base64 data at input byte 4"},
      {"Zm9v\r\n\tYmFy", "", "illegal base64 data at input byte 6"},
      {"Zm9vYg==\nZg==", "", "illegal base64 data at input byte 9"},
      {"Zm9v\nYmF\n", "", "illegal base64 data at input byte 5"},
      {"Zh=\n=", "", "illegal base64 data at input byte 1"},
  };
  for (const auto& c : cases) {
    auto decoded = base64DecodeSecret(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(decoded) << c.text << ": " << decoded.error().message();
      EXPECT_EQ(asText(*decoded), c.decoded);
    } else {
      ASSERT_FALSE(decoded) << c.text;
      EXPECT_EQ(decoded.error().message(), c.error) << c.text;
    }
  }
}

}  // namespace
}  // namespace brindlemoor::base
