/*
 * Wraps a sentinel error twice and checks that the messages join from the outside in, that the
 * sentinel is still found through both layers, and that identity decides the match, not equal
 * text.
 */
#include <gtest/gtest.h>

#include "base/error.h"

namespace brindlemoor::base {
namespace {

TEST(Error, WrapKeepsCauseAndIdentity) {
  const Error locked = Error::sentinel("secret session is locked");
  Error wrapped = wrap("decrypting entry", wrap("reading key", locked));
  EXPECT_EQ(wrapped.message(), "decrypting entry: reading key: secret session is locked");
  EXPECT_TRUE(is(wrapped, locked));
  EXPECT_FALSE(is(wrapped, Error::sentinel("secret session is locked")));
  EXPECT_FALSE(is(Error("secret session is locked"), locked));
  ASSERT_NE(wrapped.cause(), nullptr);
  EXPECT_EQ(wrapped.cause()->message(), "reading key: secret session is locked");
}

}  // namespace
}  // namespace brindlemoor::base
