#include "platform/win32/credential_manager_store.h"

// clang-format off
#include <windows.h>
#include <wincred.h>
// clang-format on

#include <fmt/format.h>

#include <string>

#include "platform/system_credential_store.h"
#include "platform/win32/wide.h"

namespace brindlemoor::platform {
namespace {

std::wstring targetName(std::string_view service, std::string_view user) {
  return win32::wide(fmt::format("{}:{}", service, user));
}

using win32::win32Error;

}  // namespace

CredentialStore::ReadResult CredentialManagerStore::Read(std::string_view service,
                                                         std::string_view user) {
  std::wstring target = targetName(service, user);
  PCREDENTIALW credential = nullptr;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
    DWORD code = GetLastError();
    if (code == ERROR_NOT_FOUND) return {ReadStatus::NotFound, "", base::Error("")};
    return {ReadStatus::Failed, "", win32Error("CredReadW", code)};
  }
  // The blob holds the text as single-byte characters, not UTF-16.
  std::string secret(reinterpret_cast<const char*>(credential->CredentialBlob),
                     credential->CredentialBlobSize);
  SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
  CredFree(credential);
  return {ReadStatus::Found, std::move(secret), base::Error("")};
}

base::Status CredentialManagerStore::Create(std::string_view service, std::string_view user,
                                            std::string_view secret) {
  // An entry that another process stored since this one found none is kept. The look and the
  // write are two calls, so two processes can still both write; the caller reads the entry back
  // and uses what it holds.
  ReadResult existing = Read(service, user);
  if (!existing.secret.empty()) SecureZeroMemory(existing.secret.data(), existing.secret.size());
  if (existing.status == ReadStatus::Found) return {};
  std::wstring target = targetName(service, user);
  std::wstring userName = win32::wide(user);
  std::string blob(secret);
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.UserName = userName.data();
  credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
  credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  BOOL written = CredWriteW(&credential, 0);
  DWORD code = written ? ERROR_SUCCESS : GetLastError();
  SecureZeroMemory(blob.data(), blob.size());
  if (!written) return base::fail(win32Error("CredWriteW", code));
  return {};
}

std::unique_ptr<CredentialStore> NewSystemCredentialStore() {
  return std::make_unique<CredentialManagerStore>();
}

}  // namespace brindlemoor::platform
