#pragma once
// A fixture for service operations that need the vault open and the shell published: a fake
// store, a recording clipboard writer, a fake shell and a key manager holding a fixed key.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/service.h"
#include "base/bytes.h"
#include "security/keymanager.h"
#include "support/app_doubles.h"
#include "support/fake_store.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace brindlemoor::testing {

class UnlockedServiceTest : public ::testing::Test {
 protected:
  // The key is 32 bytes of `keyByte`; `appVersion` is what the service reports as its own.
  UnlockedServiceTest(std::uint8_t keyByte, std::string appVersion)
      : key(32, keyByte),
        service(store, &keys, nullptr, nullptr, std::move(appVersion), writer, dir / "images") {
    keys.SetUnlockedKey(key);
    service.SetContext(&shell);
  }

  TempDir dir;
  FakeStore store;
  RecordingWriter writer;
  FakeShell shell;
  security::MasterKeyManager keys;
  base::Bytes key;
  LogCapture logs;
  app::Service service;
};

}  // namespace brindlemoor::testing
