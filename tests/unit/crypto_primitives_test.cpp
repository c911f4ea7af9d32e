// The cryptographic primitives against published vectors. The same file runs on each back end
// (OpenSSL on Linux, CNG under Windows), so the two are held to identical results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/bytes.h"
#include "crypto/primitives.h"
#include "hashing/sha256.h"

namespace brindlemoor::crypto::primitives {
namespace {

// Reads two digits per step, so "cafe" becomes the bytes 0xca and 0xfe. An empty string gives no
// bytes, and the i + 1 test drops a last digit that has no partner.
base::Bytes fromHex(std::string_view hex) {
  base::Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// The digests are compared as strings, so hexString has to write lower-case digits as the expected
// values do.
std::string toHex(std::span<const std::uint8_t> bytes) {
  return hashing::hexString(base::asText(bytes));
}

TEST(Primitives, Sha256MatchesFips180Vectors) {
  EXPECT_EQ(toHex(sha256({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(toHex(sha256(base::asBytes("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 1,000,000 bytes are exactly 15,625 blocks of 64, so the padding falls in a block of its own
  // after the last full one.
  std::string million(1'000'000, 'a');
  EXPECT_EQ(toHex(sha256(base::asBytes(million))),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Primitives, HmacSha256MatchesRfc4231Vectors) {
  struct Case {
    base::Bytes key;
    std::string data;
    std::string mac;
  };
  const Case cases[] = {
      {base::Bytes(20, 0x0b), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {base::toBuffer(base::asBytes("Jefe")), "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      // A key longer than the block is hashed first.
      {base::Bytes(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& c : cases) {
    auto mac = hmacSha256(c.key, base::asBytes(c.data));
    ASSERT_TRUE(mac) << mac.error().message();
    EXPECT_EQ(toHex(*mac), c.mac) << c.data;
  }
}

// The GCM specification's test cases 13, 3 and 15 (AES-256 empty, AES-128, AES-256).
TEST(Primitives, AesGcmMatchesTheSpecificationsVectors) {
  const std::string plain =
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
      "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
  struct Case {
    std::string key, nonce, plaintext, ciphertext, tag;
  };
  // The key's length picks the cipher: 32 digits make 16 bytes for AES-128, 64 digits make 32
  // bytes for AES-256. Each nonce is 24 digits, or 12 bytes.
  const Case cases[] = {
      {std::string(64, '0'), std::string(24, '0'), "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {"feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", plain,
       "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
       "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985",
       "4d5c2af327cd64a62cf35abd2ba6fab4"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
       "cafebabefacedbaddecaf888", plain,
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
       "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
       "b094dac5d93471bdec1a502270e3cc6c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const base::Bytes key = fromHex(c.key), nonce = fromHex(c.nonce), in = fromHex(c.plaintext);
    // GCM ciphertext is as long as its input and the tag has its own array, so the buffer is sized
    // before the call. The empty case passes a buffer of no bytes.
    base::Bytes sealed(in.size());
    std::array<std::uint8_t, kGcmTagSize> tag{};
    ASSERT_TRUE(aesGcmSeal(key, nonce, in, sealed, tag));
    EXPECT_EQ(toHex(sealed), c.ciphertext);
    EXPECT_EQ(toHex(tag), c.tag);

    base::Bytes opened(sealed.size());
    ASSERT_TRUE(aesGcmOpen(key, nonce, sealed, tag, opened));
    EXPECT_EQ(opened, in);
    // A changed tag or a changed byte of the ciphertext does not authenticate.
    tag[0] ^= 1;
    EXPECT_FALSE(aesGcmOpen(key, nonce, sealed, tag, opened));
    // Flipping the same bit again restores the right tag. Without this the next check would fail
    // on the tag alone and prove nothing about the ciphertext.
    tag[0] ^= 1;
    // The empty vector has no ciphertext byte to change, and back() on an empty container is
    // undefined.
    if (!sealed.empty()) {
      sealed.back() ^= 0x80;
      EXPECT_FALSE(aesGcmOpen(key, nonce, sealed, tag, opened));
    }
  }
}

TEST(Primitives, RandomBytesFillTheWholeBuffer) {
  // 64 zero bytes from a working source are as good as impossible.
  base::Bytes a(64), b(64);
  ASSERT_TRUE(fillRandom(a));
  ASSERT_TRUE(fillRandom(b));
  // The buffer starts as zeros, so a call that reported success without writing would be caught
  // here.
  EXPECT_NE(a, base::Bytes(64));
  EXPECT_NE(a, b);
  EXPECT_TRUE(fillRandom({}));
}

TEST(Primitives, EqualConstantTimeComparesLengthAndContent) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  // "tokem" differs in its last byte alone, so the comparison has to reach the end. "tok" is a
  // prefix of "token" and is tried on both sides, since equal leading bytes must not hide a
  // difference in length.
  const Case cases[] = {
      {"", "", true},          {"token", "token", true}, {"token", "tokem", false},
      {"token", "tok", false}, {"tok", "token", false},  {"", "x", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(equalConstantTime(base::asBytes(c.a), base::asBytes(c.b)), c.equal)
        << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace brindlemoor::crypto::primitives
