// The cryptographic primitives on Windows CNG (BCrypt).
#include "crypto/primitives.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <fmt/format.h>

#include <limits>
#include <memory>

namespace brindlemoor::crypto::primitives {
namespace {

// NTSTATUS is signed and its warning and error codes have the top bit set, so a negative value
// means failure, while zero and informational codes count as success.
bool succeeded(NTSTATUS status) { return status >= 0; }

// The cast to unsigned makes the status print in its usual hexadecimal form: -1073741811 becomes
// 0xc000000d.
base::Error cngError(std::string_view call, NTSTATUS status) {
  return base::Error(
      fmt::format("{} failed (status 0x{:08x})", call, static_cast<std::uint32_t>(status)));
}

// These closers let unique_ptr release the three kinds of CNG handle on every return path. Each
// kind has its own release function, so the handle types must not be mixed.
struct AlgorithmCloser {
  void operator()(void* handle) const { BCryptCloseAlgorithmProvider(handle, 0); }
};
struct HashCloser {
  void operator()(void* handle) const { BCryptDestroyHash(handle); }
};
struct KeyCloser {
  void operator()(void* handle) const { BCryptDestroyKey(handle); }
};
using Algorithm = std::unique_ptr<void, AlgorithmCloser>;
using Hash = std::unique_ptr<void, HashCloser>;
using Key = std::unique_ptr<void, KeyCloser>;

// Opens a provider with the default implementation and passes ownership to the caller. The flags
// are fixed at opening time, which is why digest hands its HMAC choice down to here.
base::Result<Algorithm> openAlgorithm(const wchar_t* name, ULONG flags) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  NTSTATUS status = BCryptOpenAlgorithmProvider(&handle, name, nullptr, flags);
  if (!succeeded(status)) return base::fail(cngError("BCryptOpenAlgorithmProvider", status));
  return Algorithm(handle);
}

// One SHA-256 or HMAC-SHA256 over `data`; `key` is empty for the plain hash.
base::Result<Sha256Digest> digest(std::span<const std::uint8_t> key,
                                  std::span<const std::uint8_t> data, ULONG flags) {
  auto algorithm = openAlgorithm(BCRYPT_SHA256_ALGORITHM, flags);
  if (!algorithm) return base::fail(algorithm.error());
  // The length is cast to ULONG below; without this check a longer key would be cut to its low 32
  // bits.
  if (key.size() > std::numeric_limits<ULONG>::max()) return base::fail("hmac key too long");
  BCRYPT_HASH_HANDLE raw = nullptr;
  NTSTATUS status =
      BCryptCreateHash(algorithm->get(), &raw, nullptr, 0, const_cast<PUCHAR>(key.data()),
                       static_cast<ULONG>(key.size()), 0);
  if (!succeeded(status)) return base::fail(cngError("BCryptCreateHash", status));
  // Declared after `algorithm`, so it is destroyed first: the hash goes before the provider it was
  // made from.
  Hash hash(raw);
  // BCryptHashData takes ULONG lengths; larger inputs go through in pieces.
  constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
  // A 2.5 GiB input takes three calls of 1, 1 and 0.5 GiB. Empty data makes no call at all, and
  // finishing then gives the digest of the empty message.
  for (std::size_t done = 0; done < data.size();) {
    std::size_t n = std::min(data.size() - done, kMaxChunk);
    status = BCryptHashData(hash.get(), const_cast<PUCHAR>(data.data() + done),
                            static_cast<ULONG>(n), 0);
    if (!succeeded(status)) return base::fail(cngError("BCryptHashData", status));
    done += n;
  }
  Sha256Digest out;
  // Finishing ends the hash object's use; it is not reused, since each digest call creates its
  // own.
  status = BCryptFinishHash(hash.get(), out.data(), static_cast<ULONG>(out.size()), 0);
  if (!succeeded(status)) return base::fail(cngError("BCryptFinishHash", status));
  return out;
}

// Builds an AES key object in GCM mode for one seal or open call. The length check comes before
// any CNG call, so a bad key is reported by its size and not by a status code.
base::Result<Key> gcmKey(std::span<const std::uint8_t> key) {
  if (key.size() != 16 && key.size() != 24 && key.size() != 32) {
    return base::fail(fmt::format("crypto/aes: invalid key size {}", key.size()));
  }
  auto algorithm = openAlgorithm(BCRYPT_AES_ALGORITHM, 0);
  if (!algorithm) return base::fail(algorithm.error());
  // The chaining mode is set on the provider before the key is generated, because the key takes
  // its mode from there. The size is in bytes and covers the terminating null: 16 wide characters
  // of 2 bytes make 32.
  NTSTATUS status =
      BCryptSetProperty(algorithm->get(), BCRYPT_CHAINING_MODE,
                        reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                        sizeof(BCRYPT_CHAIN_MODE_GCM), 0);
  if (!succeeded(status)) return base::fail(cngError("BCryptSetProperty", status));
  BCRYPT_KEY_HANDLE raw = nullptr;
  status =
      BCryptGenerateSymmetricKey(algorithm->get(), &raw, nullptr, 0, const_cast<PUCHAR>(key.data()),
                                 static_cast<ULONG>(key.size()), 0);
  if (!succeeded(status)) return base::fail(cngError("BCryptGenerateSymmetricKey", status));
  // The key object keeps what it needs of the provider, which may close now.
  return Key(raw);
}

// Describes the nonce and tag for one BCryptEncrypt or BCryptDecrypt call. The result only points
// at both buffers, so they must outlive that call. Encryption writes through the tag pointer and
// decryption reads the expected tag from it.
BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO modeInfo(std::span<const std::uint8_t> nonce,
                                               std::uint8_t* tag) {
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  // Clears the structure and sets its size and version fields; it must come before the assignments
  // below, which it would otherwise erase. The additional-data fields stay empty.
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = const_cast<PUCHAR>(nonce.data());
  info.cbNonce = static_cast<ULONG>(nonce.size());
  info.pbTag = tag;
  info.cbTag = kGcmTagSize;
  return info;
}

// One BCrypt call handles at most 4 GiB; the program's payloads are far smaller.
bool fitsOneCall(std::size_t size) { return size <= std::numeric_limits<ULONG>::max(); }

}  // namespace

base::Status fillRandom(std::span<std::uint8_t> out) {
  constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
  for (std::size_t done = 0; done < out.size();) {
    std::size_t n = std::min(out.size() - done, kMaxChunk);
    // A null algorithm handle is valid only together with the system-preferred flag. The length is
    // a ULONG, hence the pieces of at most 1 GiB.
    NTSTATUS status = BCryptGenRandom(nullptr, out.data() + done, static_cast<ULONG>(n),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // Earlier pieces may already be filled when a later one fails, so the buffer must not be used
    // after an error.
    if (!succeeded(status)) return base::fail("reading random bytes failed");
    done += n;
  }
  return {};
}

Sha256Digest sha256(std::span<const std::uint8_t> data) {
  auto result = digest({}, data, 0);
  // SHA-256 is always present in CNG; a failure here means a broken system.
  if (!result) std::abort();
  return *result;
}

base::Result<Sha256Digest> hmacSha256(std::span<const std::uint8_t> key,
                                      std::span<const std::uint8_t> data) {
  // The HMAC flag makes the provider accept a key when the hash is created; sha256 passes 0 and an
  // empty key through the same path.
  auto result = digest(key, data, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  if (!result) return base::fail(base::wrap("computing hmac-sha256 failed", result.error()));
  return result;
}

// Encrypts into a caller's buffer of exactly the plaintext's length and writes the tag separately.
// A size mismatch is refused before the key object is made.
base::Status aesGcmSeal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                        std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> ciphertext,
                        std::span<std::uint8_t, kGcmTagSize> tag) {
  if (ciphertext.size() != plaintext.size() || !fitsOneCall(plaintext.size())) {
    return base::fail("aes-gcm encryption failed");
  }
  auto handle = gcmKey(key);
  if (!handle) return base::fail(handle.error());
  auto info = modeInfo(nonce, tag.data());
  ULONG written = 0;
  // The IV arguments are null and zero because GCM takes its nonce from `info`. With no padding
  // flag the output is as long as the input, which the check on `written` confirms.
  NTSTATUS status = BCryptEncrypt(
      handle->get(), const_cast<PUCHAR>(plaintext.data()), static_cast<ULONG>(plaintext.size()),
      &info, nullptr, 0, ciphertext.data(), static_cast<ULONG>(ciphertext.size()), &written, 0);
  if (!succeeded(status) || written != plaintext.size()) {
    return base::fail(base::wrap("aes-gcm encryption failed", cngError("BCryptEncrypt", status)));
  }
  return {};
}

// Decrypts only if the tag matches. Wrong buffer sizes, a wrong tag and a failed decrypt call
// share one message, while a key that cannot be set up returns its own error.
base::Status aesGcmOpen(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                        std::span<const std::uint8_t> ciphertext,
                        std::span<const std::uint8_t, kGcmTagSize> tag,
                        std::span<std::uint8_t> plaintext) {
  if (plaintext.size() != ciphertext.size() || !fitsOneCall(ciphertext.size())) {
    return base::fail("cipher: message authentication failed");
  }
  if (ciphertext.empty()) {
    // Some CNG implementations (wine's) skip the tag check when there is nothing to decrypt:
    // the tag of the empty message is computed here and compared instead.
    std::array<std::uint8_t, kGcmTagSize> computed{};
    // GCM is deterministic for a given key and nonce, so sealing nothing again must reproduce the
    // tag of an authentic empty message.
    if (auto sealed = aesGcmSeal(key, nonce, {}, {}, computed); !sealed) return sealed;
    if (!equalConstantTime(computed, tag))
      return base::fail("cipher: message authentication failed");
    return {};
  }
  auto handle = gcmKey(key);
  if (!handle) return base::fail(handle.error());
  // The mode structure wants a writable tag pointer, so the caller's read-only tag is copied to a
  // local array that lives until the call returns.
  std::array<std::uint8_t, kGcmTagSize> expected;
  std::copy(tag.begin(), tag.end(), expected.begin());
  auto info = modeInfo(nonce, expected.data());
  ULONG written = 0;
  NTSTATUS status = BCryptDecrypt(
      handle->get(), const_cast<PUCHAR>(ciphertext.data()), static_cast<ULONG>(ciphertext.size()),
      &info, nullptr, 0, plaintext.data(), static_cast<ULONG>(plaintext.size()), &written, 0);
  if (!succeeded(status) || written != ciphertext.size()) {
    return base::fail("cipher: message authentication failed");
  }
  return {};
}

// Compares without stopping at the first differing byte, so the time taken does not tell how many
// leading bytes match. Only a length mismatch returns early.
bool equalConstantTime(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) return false;
  volatile std::uint8_t difference = 0;
  // Differences are OR-ed together and never cleared: 0x12 against 0x13 leaves 0x01 for good. The
  // volatile variable keeps the optimiser from ending the loop early.
  for (std::size_t i = 0; i < a.size(); ++i) difference = difference | (a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace brindlemoor::crypto::primitives
