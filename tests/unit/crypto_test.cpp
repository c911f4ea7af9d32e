/*
 * Tests three layers of encryption code: single AES-GCM calls, the envelope that wraps a data key
 * under a master key, and the .enc file that stores the result. An envelope yields four byte
 * fields; the file code writes them as a fixed 96-byte definition followed by one value, and the
 * decoder matches fields by name. Apart from the last one, the file tests use patterned bytes in
 * place of ciphertext and need no cipher. Envelope output is random, so it is checked by sizes and
 * round trips.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "base/fileio.h"
#include "crypto/aesgcm.h"
#include "crypto/envelope.h"
#include "crypto/file.h"
#include "crypto/payload_codec.h"
#include "support/file_mode.h"
#include "support/random_source.h"

namespace brindlemoor::crypto {
namespace {

// Byte i is seed + 7 * i modulo 256, so pattern(3, 250) is 250, 1, 8. The output is the same on
// each run and, as 7 is odd, does not repeat within 256 bytes, which makes shifted data show up.
base::Bytes pattern(size_t n, std::uint8_t seed) {
  base::Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
  return out;
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // The loop variable is unsigned because a negative char would index kDigits out of bounds.
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

const base::Bytes kMasterKey = pattern(32, 1);

// ---- envelope ----

TEST(Envelope, SamePlaintextTwiceGivesFourDifferentOutputs) {
  base::Bytes plain = pattern(100, 9);
  auto a = EncryptWithEnvelope(kMasterKey, plain);
  auto b = EncryptWithEnvelope(kMasterKey, plain);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->EncryptedData, b->EncryptedData);
  EXPECT_NE(a->EncryptedDataKey, b->EncryptedDataKey);
  EXPECT_NE(a->DataNonce, b->DataNonce);
  EXPECT_NE(a->KeyNonce, b->KeyNonce);
  // The 16-byte tag is part of each ciphertext: 100 + 16 = 116 for the data, and 32 + 16 = 48 for
  // the wrapped data key.
  EXPECT_EQ(a->EncryptedData.size(), 116u);
  EXPECT_EQ(a->EncryptedDataKey.size(), 48u);
  EXPECT_EQ(a->DataNonce.size(), 12u);
  EXPECT_EQ(a->KeyNonce.size(), 12u);
  for (const auto& payload : {*a, *b}) {
    auto back = DecryptWithEnvelope(kMasterKey, payload);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(base::Bytes(back->begin(), back->end()), plain);
  }
}

TEST(Envelope, EmptyPlaintextIsJustTheTag) {
  auto sealed = EncryptWithEnvelope(kMasterKey, {});
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->EncryptedData.size(), 16u);
  auto back = DecryptWithEnvelope(kMasterKey, *sealed);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_TRUE(back->empty());
}

TEST(Envelope, WrongMasterKeySizeFailsBeforeDrawingRandomBytes) {
  // Sealed while the random source still works, since the source set up below fails. With a valid
  // payload at hand, the key size is the only thing wrong in the decryption.
  auto sealed = EncryptWithEnvelope(kMasterKey, pattern(10, 3));
  ASSERT_TRUE(sealed);
  testing::ScopedRandomSource random(/*fail=*/true);
  // 16 is a valid AES key size, yet the envelope takes 32 alone; 31 and 33 sit right beside the
  // limit.
  for (size_t size : {0, 16, 31, 33}) {
    base::Bytes key = pattern(size, 5);
    auto enc = EncryptWithEnvelope(key, pattern(10, 3));
    ASSERT_FALSE(enc);
    EXPECT_EQ(enc.error().message(), "master key must be 32 bytes");
    auto dec = DecryptWithEnvelope(key, *sealed);
    ASSERT_FALSE(dec);
    EXPECT_EQ(dec.error().message(), "master key must be 32 bytes");
  }
  EXPECT_EQ(random.requests(), 0);
}

TEST(Envelope, RandomSourceFailureProducesNothing) {
  testing::ScopedRandomSource random(/*fail=*/true);
  auto enc = EncryptWithEnvelope(kMasterKey, pattern(10, 3));
  ASSERT_FALSE(enc);
  EXPECT_EQ(enc.error().message(), "reading random bytes failed");
  EXPECT_GT(random.requests(), 0);
}

TEST(Envelope, AnyFlippedBitOrAnotherMasterKeyFails) {
  auto sealed = EncryptWithEnvelope(kMasterKey, pattern(64, 2));
  ASSERT_TRUE(sealed);
  for (auto field : {&EncryptedPayload::EncryptedData, &EncryptedPayload::EncryptedDataKey,
                     &EncryptedPayload::DataNonce, &EncryptedPayload::KeyNonce}) {
    for (size_t at : {size_t{0}, (*sealed.*field).size() - 1}) {  // body and tag (or nonce end)
      EncryptedPayload tampered = *sealed;
      (tampered.*field)[at] ^= 0x10;
      auto back = DecryptWithEnvelope(kMasterKey, tampered);
      ASSERT_FALSE(back);
      // Damage to the wrapped key or its nonce is caught when the key is unwrapped, damage to the
      // data or its nonce one step later; the message is the same for both.
      EXPECT_EQ(back.error().message(), "cipher: message authentication failed");
    }
  }
  base::Bytes otherKey = pattern(32, 77);
  EXPECT_FALSE(DecryptWithEnvelope(otherKey, *sealed));
  // The failure is at the key layer: the wrapped data key itself does not open.
  EXPECT_FALSE(aesGCMDecrypt(otherKey, sealed->EncryptedDataKey, sealed->KeyNonce));
  EXPECT_TRUE(aesGCMDecrypt(kMasterKey, sealed->EncryptedDataKey, sealed->KeyNonce));
}

TEST(Envelope, ZeroBytesClearsEveryByte) {
  // None of these 40 bytes is zero to begin with, so a byte that was skipped would show.
  base::Bytes buffer = pattern(40, 1);
  ZeroBytes(buffer);
  EXPECT_EQ(buffer, base::Bytes(40, 0));
}

TEST(AesGcm, KeySizesNonceAndShortCiphertext) {
  for (size_t size : {16, 24, 32}) {
    auto sealed = aesGCMEncrypt(pattern(size, 1), pattern(5, 2));
    ASSERT_TRUE(sealed) << size;
    auto back = aesGCMDecrypt(pattern(size, 1), sealed->ciphertext, sealed->nonce);
    ASSERT_TRUE(back) << size;
    EXPECT_EQ(base::Bytes(back->begin(), back->end()), pattern(5, 2));
  }
  auto bad = aesGCMEncrypt(pattern(20, 1), pattern(5, 2));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "crypto/aes: invalid key size 20");

  auto sealed = aesGCMEncrypt(kMasterKey, pattern(5, 2));
  ASSERT_TRUE(sealed);
  // Each call has one length wrong: a nonce of 11 bytes instead of 12, then 15 bytes and none at
  // all where the tag alone takes 16.
  EXPECT_FALSE(aesGCMDecrypt(kMasterKey, sealed->ciphertext, pattern(11, 0)));
  EXPECT_FALSE(aesGCMDecrypt(kMasterKey, pattern(15, 0), sealed->nonce));
  EXPECT_FALSE(aesGCMDecrypt(kMasterKey, {}, sealed->nonce));
}

// ---- .enc files ----

// Message 1 as the file layout lists it, written out independently of the encoder.
std::string expectedMessageOne() {
  // One field entry is five bytes plus the name. The explicit 3 keeps the closing zero, at which a
  // plain string literal would end.
  auto field = [](std::string_view name) {
    return std::string("\x01") + static_cast<char>(name.size()) + std::string(name) +
           std::string("\x01\x0A\x00", 3);
  };
  // The leading 0x5F is 95, the count of bytes after it. The sizes add up to 96: 6 + 16 for the
  // name, 6 more, then 18 + 21 + 14 + 13 for the fields and 2 zeros.
  std::string m;
  m += std::string("\x5F\x7F\x03\x01\x01\x10", 6) + "EncryptedPayload";
  m += std::string("\x01\xFF\x80\x00\x01\x04", 6);
  m += field("EncryptedData") + field("EncryptedDataKey") + field("DataNonce") + field("KeyNonce");
  m += std::string("\x00\x00", 2);
  return m;
}

EncryptedPayload payloadWithDataSize(size_t n) {
  return {pattern(n, 1), pattern(48, 2), pattern(12, 3), pattern(12, 4)};
}

class EncFile : public ::testing::Test {
 protected:
  // A random suffix gives each test its own directory, so tests running at the same time do not
  // remove each other's files.
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("enc-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path write(std::string_view name, std::string_view bytes) {
    auto path = dir_ / name;
    // Binary mode keeps line-feed bytes unchanged under Windows. The temporary stream closes at
    // the end of the statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(EncFile, MessageOneIsTheFixed96Bytes) {
  ASSERT_EQ(expectedMessageOne().size(), 96u);
  EXPECT_EQ(hex(payloadTypeDefinition()), hex(expectedMessageOne()));
}

TEST_F(EncFile, WritesTheLayoutAndReadsItBack) {
  EncryptedPayload payload = payloadWithDataSize(116);  // a 100-byte image
  auto path = dir_ / "a.png.enc";
  ASSERT_TRUE(SaveEncryptedPayloadFile(path, payload));

  auto bytes = base::readFile(path);
  ASSERT_TRUE(bytes);
  // The value is 2 bytes of type id, 118 for the data, 50 for the key, 14 for each nonce and a
  // closing zero: 199. That is above 127, so its length takes two bytes.
  ASSERT_EQ(bytes->size(), 96u + 2 + 199);
  EXPECT_EQ(hex(bytes->substr(0, 96)), hex(expectedMessageOne()));
  std::string value;
  auto append = [&](const base::Bytes& b) { value.append(b.begin(), b.end()); };
  // 0xFF is -1 as a signed byte and announces one length byte, 0xC7 = 199. Numbers below 128 stand
  // alone, as 0x74 = 116 does.
  value += std::string("\xFF\xC7\xFF\x80\x01\x74", 6);
  append(payload.EncryptedData);
  value += std::string("\x01\x30", 2);
  append(payload.EncryptedDataKey);
  value += std::string("\x01\x0C", 2);
  append(payload.DataNonce);
  value += std::string("\x01\x0C", 2);
  append(payload.KeyNonce);
  value += '\0';
  EXPECT_EQ(bytes->substr(96), value);

  EXPECT_EQ(testing::fileMode(path), 0600u);

  auto back = ReadEncryptedPayloadFile(path);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, payload);
}

TEST_F(EncFile, LongLengthsUseTheNegatedByteCount) {
  EncryptedPayload payload = payloadWithDataSize(100'016);  // a 100,000-byte image
  auto encoded = encodeEncryptedPayload(payload);
  ASSERT_TRUE(encoded);
  // Value length 2 + (1 + 4 + 100016) + 50 + 14 + 14 + 1 = 100102 = 0x018706.
  EXPECT_EQ(hex(encoded->substr(96, 4)), "FD 01 87 06");
  // 0xFD is -3, so three bytes follow, highest first: 0x0186B0 = 100,016.
  EXPECT_EQ(hex(encoded->substr(100, 7)), "FF 80 01 FD 01 86 B0");
  EXPECT_EQ(encoded->size(), 96u + 4 + 100'102);
  auto back = decodeEncryptedPayload(*encoded);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, payload);
}

TEST_F(EncFile, EmptyFieldsAreLeftOutAndReadAsEmpty) {
  EncryptedPayload payload{{}, pattern(48, 2), {}, pattern(12, 4)};
  auto encoded = encodeEncryptedPayload(payload);
  ASSERT_TRUE(encoded);
  // Deltas 2 and 2: field 1 after "-1 + 2", field 3 after field 1.
  EXPECT_EQ(hex(encoded->substr(96, 5)), "43 FF 80 02 30");
  EXPECT_EQ(hex(encoded->substr(96 + 5 + 48, 2)), "02 0C");
  auto back = decodeEncryptedPayload(*encoded);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, payload);

  auto none = encodeEncryptedPayload({});
  ASSERT_TRUE(none);
  EXPECT_EQ(hex(none->substr(96)), "03 FF 80 00");
  auto empty = decodeEncryptedPayload(*none);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, EncryptedPayload{});
}

TEST_F(EncFile, FieldsAreMatchedByTheNamesInTheDefinition) {
  // A definition listing the fields in another order, plus one the payload does not know.
  auto field = [](std::string_view name) {
    return std::string("\x01") + static_cast<char>(name.size()) + std::string(name) +
           std::string("\x01\x0A\x00", 3);
  };
  std::string def = std::string("\x7F\x03\x01\x01\x01", 5) + "X" +
                    std::string("\x01\xFF\x80\x00\x01\x03", 6) + field("KeyNonce") +
                    field("Extra") + field("EncryptedData") + std::string("\x00\x00", 2);
  // The field contents stand in literals of their own, since "\x01e" would be read as the single
  // byte 0x1E.
  std::string value = std::string("\xFF\x80\x01\x02", 4) + "kn" + "\x01\x01" + "e" + "\x01\x03" +
                      "dat" + std::string("\x00", 1);
  std::string file = static_cast<char>(def.size()) + def + static_cast<char>(value.size()) + value;
  auto back = decodeEncryptedPayload(file);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(base::asText(back->KeyNonce), "kn");
  EXPECT_EQ(base::asText(back->EncryptedData), "dat");
  EXPECT_TRUE(back->EncryptedDataKey.empty());
  EXPECT_TRUE(back->DataNonce.empty());
}

TEST_F(EncFile, MalformedContentIsADecodingError) {
  auto good = encodeEncryptedPayload(payloadWithDataSize(20));
  ASSERT_TRUE(good);
  const std::string& g = *good;
  auto with = [&](size_t at, std::string_view bytes) {
    std::string s = g;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  const std::string valueLength = std::string(1, g[96]);
  // The offsets follow from the layout. Byte 27 is the field count and byte 28 starts the first
  // field entry; 2 + 13 + 1 steps from there to its type byte. The value holds 2 + 22 + 50 + 28 +
  // 1 = 103 bytes, so its length fits in byte 96, with the type id at 97, the first field number
  // at 99 and that field's length at 100.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"95 bytes", g.substr(0, 95)},
      {"first byte 5E", with(0, "\x5E")},
      {"first byte 60", with(0, "\x60")},
      {"first byte 00", with(0, std::string(1, '\0'))},
      {"message 1 only", g.substr(0, 96)},
      {"value cut short", g.substr(0, g.size() - 1)},
      {"value length beyond the file", with(96, "\x7F")},
      {"trailing byte", g + "x"},
      {"message length 2^30", std::string("\xFC\x40\x00\x00\x00", 5) + g},
      {"nine-byte integer", std::string("\xF7", 1) + g.substr(1)},
      {"wrong value type id", with(97, "\xFF\x82")},
      {"field number beyond the definition", with(99, "\x05")},
      {"field length beyond the value", with(100, "\x7F")},
      {"definition type id positive", with(1, "\x02")},
      {"definition of another kind", with(2, "\x02")},
      {"field of another type", with(28 + 2 + 13 + 1, "\x0C")},
      {"field count beyond the data", with(27, "\x7F")},
  };
  for (const auto& c : cases) {
    auto decoded = decodeEncryptedPayload(c.bytes);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_TRUE(decoded.error().message().starts_with("invalid encrypted payload: "))
        << c.name << ": " << decoded.error().message();
  }

  // The first byte still promises 95 more, but 94 are left. The reader puts the path in front of
  // the decoder's message.
  auto path = write("short.enc", g.substr(0, 95));
  auto read = ReadEncryptedPayloadFile(path);
  ASSERT_FALSE(read);
  EXPECT_EQ(
      read.error().message(),
      "decode " + path.string() + ": invalid encrypted payload: message longer than the data");
}

TEST_F(EncFile, MissingFileIsTheFileError) {
  auto path = dir_ / "missing.enc";
  auto read = ReadEncryptedPayloadFile(path);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "open " + path.string() + ": no such file or directory");
  // Saving does not create a missing parent directory; it fails.
  EXPECT_FALSE(SaveEncryptedPayloadFile(dir_ / "no-such-dir" / "x.enc", payloadWithDataSize(16)));
}

TEST_F(EncFile, EncryptedImageSurvivesTheFile) {
  base::Bytes image = pattern(1000, 4);
  auto sealed = EncryptWithEnvelope(kMasterKey, image);
  ASSERT_TRUE(sealed);
  auto path = dir_ / "img.png.enc";
  ASSERT_TRUE(SaveEncryptedPayloadFile(path, *sealed));
  auto read = ReadEncryptedPayloadFile(path);
  ASSERT_TRUE(read);
  // Decryption authenticates the contents, so a byte altered by writing or reading the file would
  // make it fail rather than yield a different image.
  auto plain = DecryptWithEnvelope(kMasterKey, *read);
  ASSERT_TRUE(plain);
  EXPECT_EQ(base::Bytes(plain->begin(), plain->end()), image);
}

}  // namespace
}  // namespace brindlemoor::crypto
