#pragma once
// Replaces OpenSSL's random source for the lifetime of the object, counting every request and
// optionally failing it, so tests can see whether and when random bytes are drawn.

#include <openssl/rand.h>

#include <atomic>

// The method hook is OpenSSL's deprecated but working way to replace the default source.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace brindlemoor::testing {

class ScopedRandomSource {
 public:
  explicit ScopedRandomSource(bool fail) {
    fail_ = fail;
    requests_ = 0;
    previous_ = RAND_get_rand_method();
    RAND_set_rand_method(&method_);
  }
  ~ScopedRandomSource() { RAND_set_rand_method(previous_); }
  ScopedRandomSource(const ScopedRandomSource&) = delete;
  ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;

  int requests() const { return requests_; }

 private:
  static int bytes(unsigned char* buf, int num) {
    ++requests_;
    if (fail_) return 0;
    for (int i = 0; i < num; ++i) buf[i] = static_cast<unsigned char>(requests_ * 31 + i);
    return 1;
  }
  static int status() { return fail_ ? 0 : 1; }

  static inline std::atomic<bool> fail_{false};
  static inline std::atomic<int> requests_{0};
  static inline RAND_METHOD method_{nullptr, &bytes, nullptr, nullptr, &bytes, &status};
  const RAND_METHOD* previous_;
};

}  // namespace brindlemoor::testing

#pragma GCC diagnostic pop
