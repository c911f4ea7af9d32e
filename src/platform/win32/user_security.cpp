/*
 * Reads user SIDs from process tokens and uses them in two ways: to tell whether another process
 * runs as this one's user, and to build an access list that grants that user alone. Both start
 * from the same token query, which hands back a SID copied into its own buffer. The access list is
 * built once, while the descriptor pointing at it is filled on each request for the attributes.
 */
#include "platform/win32/user_security.h"

#include <fmt/format.h>

#include "platform/win32/wide.h"

namespace brindlemoor::platform::win32 {
namespace {

class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  // A second copy would close the same handle twice.
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

base::Result<Sid> processUser(HANDLE process) {
  HANDLE rawToken = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &rawToken)) {
    return base::fail(win32Error("OpenProcessToken", GetLastError()));
  }
  OwnedHandle token(rawToken);
  DWORD size = 0;
  // Called without a buffer, this fails by design but stores the needed byte count in size; a zero
  // left there means the query itself failed.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> info(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, info.data(), size, &size)) {
    return base::fail(win32Error("GetTokenInformation", GetLastError()));
  }
  // The SID lies inside info, which dies with this call, hence the copy.
  PSID sid = reinterpret_cast<const TOKEN_USER*>(info.data())->User.Sid;
  Sid copy(GetLengthSid(sid));
  if (!CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid)) {
    return base::fail(win32Error("CopySid", GetLastError()));
  }
  return copy;
}

base::Status sameUserAs(unsigned long pid) {
  auto ours = processUser(GetCurrentProcess());
  if (!ours) return base::fail(base::wrap("reading this process's user", ours.error()));
  // While this handle is open the system cannot give pid to a new process.
  OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (process.get() == nullptr) {
    return base::fail(base::wrap(fmt::format("looking at process {}", pid),
                                 win32Error("OpenProcess", GetLastError())));
  }
  auto theirs = processUser(process.get());
  if (!theirs) {
    return base::fail(base::wrap(fmt::format("reading the user of process {}", pid), theirs.error()));
  }
  if (!EqualSid(ours->data(), theirs->data())) {
    return base::fail(fmt::format("process {} runs as another user", pid));
  }
  return {};
}

base::Result<OwnerOnlySecurity> OwnerOnlySecurity::ForCurrentUser() {
  auto user = processUser(GetCurrentProcess());
  if (!user) return base::fail(base::wrap("reading this process's user", user.error()));
  OwnerOnlySecurity security;
  security.user_ = std::move(*user);
  // The ACE's last DWORD, SidStart, already is the SID's first four bytes, so it is subtracted: a
  // 28-byte SID gives 8 + 12 + 28 - 4 = 44.
  const DWORD aclSize = static_cast<DWORD>(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) +
                                           security.user_.size() - sizeof(DWORD));
  security.acl_.resize(aclSize);
  auto* acl = reinterpret_cast<ACL*>(security.acl_.data());
  if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, security.user_.data())) {
    return base::fail(win32Error("building the owner's access list", GetLastError()));
  }
  return security;
}

SECURITY_ATTRIBUTES* OwnerOnlySecurity::attributes() {
  // Filled here rather than when made, so that the descriptor points at this object's own
  // access list whatever moves came before.
  InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor_, TRUE, reinterpret_cast<ACL*>(acl_.data()), FALSE);
  // FALSE keeps child processes from inheriting the handle.
  attributes_ = {sizeof attributes_, &descriptor_, FALSE};
  return &attributes_;
}

}  // namespace brindlemoor::platform::win32
