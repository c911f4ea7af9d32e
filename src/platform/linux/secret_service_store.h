#pragma once
// The credential store on the freedesktop Secret Service (gnome-keyring, KWallet, ...), reached
// through libsecret. An entry is a generic password item in the default collection with the
// attributes service and username; its secret is the stored text.
//
// No call ever asks the service for a prompt (an unlock dialog nobody may see), and each Read or
// Create is cancelled when it takes longer than the timeout. Each reaches the session bus named
// by DBUS_SESSION_BUS_ADDRESS or found at $XDG_RUNTIME_DIR/bus; with neither it fails rather than
// have a bus (and a keyring daemon) started that would outlive the program.

#include <chrono>
#include <memory>
#include <mutex>

#include "platform/credential_store.h"

namespace brindlemoor::platform {

class SecretServiceStore : public CredentialStore {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{10'000};

  explicit SecretServiceStore(std::chrono::milliseconds timeout = kDefaultTimeout);

  // Found: an unlocked matching item, its secret returned. Locked (message containing "secret
  // session is locked"): the only matching items are locked, or none matched while the default
  // collection is locked (a locked collection may hide the entry). NotFound: nothing matched and
  // the default collection is unlocked or absent. Failed: no service, a D-Bus error, a timeout.
  ReadResult Read(std::string_view service, std::string_view user) override;

  // Creates the item in the default collection unless a matching item exists. Processes of
  // this program take turns through a name on the session bus, so two that start together
  // create one item between them. A locked collection fails with "Cannot create an item in a
  // locked collection" without asking to unlock it.
  base::Status Create(std::string_view service, std::string_view user,
                      std::string_view secret) override;

 private:
  // Keeps the process's shared session-bus connection alive from the first call on. Without it
  // each call's last reference could end the connection on GDBus's worker thread while another
  // part of the program (the tray) is fetching the same shared connection on its own thread, a
  // race that can hand that part a connection already being torn down.
  void keepBusAlive(void* service);

  std::chrono::milliseconds timeout_;
  std::once_flag busKept_;
  std::shared_ptr<void> bus_;
};

}  // namespace brindlemoor::platform
