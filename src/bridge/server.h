#pragma once
// The loopback page bridge: an HTTP server bound to 127.0.0.1 on a free port that serves the
// embedded page files, runs the service operations the page calls, streams events to the page
// and passes window commands to the window.
//
//   GET  /...                      embedded page files ("/" is index.html)
//   POST /api/call/<Operation>     JSON array of arguments -> 200 JSON result | {"error": text}
//                                  (500 operation error, 400 bad JSON/arity/types, 404 unknown,
//                                  409 a stoppable call superseded by a newer one)
//   GET  /api/events               Server-Sent Events, one `data: {"name","payload"}` per event
//   POST /api/window/<command>     minimise | toggle-maximise | hide | show | begin-drag -> 204
//                                  (404 unknown command, 409 without a window)
//   POST /api/upload               an import file as the raw body -> 200 JSON string: the path
//                                  the service stored it under (413 past 16 MiB, none of it kept)
//   GET  /api/download/<id>        a file ExportForDownload made, as an attachment, once
//                                  (404 for an id the service does not hold)
//   POST /api/session              a single-use page code in X-Brindlemoor-Code -> 200
//                                  {"token": <the session token>} (400 without the header, 403
//                                  {"error": why} for a wrong, spent or expired code)
//
// Every request carries a Host of the bound address; every /api request also carries the
// per-launch token in X-Brindlemoor-Token and no foreign Origin; anything else gets 403 and runs
// nothing. The one /api request without the token is the exchange of a page code for it, which
// the Host and Origin checks still hold to. A path on the wrong method gets 405, a body over
// 16 MiB 413. No CORS header is sent.
//
// The stoppable operations (GetClipsPage, CountClips) stop early: when the client closes the
// connection, and when a later call carries the same X-Brindlemoor-Supersede key (the earlier
// one then answers 409 {"error": "superseded by a newer call"}). The others run to their end.
//
// Other local programs can connect too, token or not. A request reaches a worker only once its
// header block has arrived whole, within its time and size (431 past 32 KiB or 100 fields, 408
// past the time), and at most 128 connections are open at once, so no client can hold the
// workers the page's calls need (see connection_front.h).
//
// Use: make the EventHub first (the shell's events go to it), start the server with the service,
// the hub and the window (null in --serve mode), open pageUrl() in the window or print it (a
// window that starts its page in another process opens a fresh openingUrl() each time instead),
// and call Stop() before the service's store closes: it waits for calls still running.

#include <chrono>
#include <memory>
#include <span>
#include <string>

#include "base/error.h"
#include "bridge/opening_codes.h"
#include "bridge/page_files.h"

namespace brindlemoor {
namespace app {
class Service;
}
namespace platform {
class WindowControl;
}
}  // namespace brindlemoor

namespace brindlemoor::bridge {

class EventHub;

// Where the page trades a single-use code for the token, and the header that carries the code.
inline constexpr char kSessionPath[] = "/api/session";
inline constexpr char kCodeHeader[] = "X-Brindlemoor-Code";

struct ServerOptions {
  app::Service* service = nullptr;            // required; must outlive the server
  EventHub* events = nullptr;                 // required; must outlive the server
  platform::WindowControl* window = nullptr;  // null without a window: commands answer 409
  // The loopback port to listen on; 0 takes any free one. A fixed port must be free.
  int port = 0;
  // The files to serve; empty serves the page built into the program.
  std::span<const PageFile> pageFiles = {};
  // How long an event stream may stay silent before it sends a comment line: the write is what
  // notices a page that has gone away.
  std::chrono::milliseconds eventKeepAlive = std::chrono::seconds(15);
  // How long a connection may take to send a request's whole header block, from its accept or
  // the end of its previous request; past it the connection is closed (408 when it had begun).
  std::chrono::milliseconds headerTimeout = std::chrono::seconds(5);
  // The time the page codes are made and redeemed at; null takes the steady clock.
  OpeningCodes::Clock codeClock = nullptr;
};

class Server {
 public:
  // Binds 127.0.0.1 on the given port or a free one, makes a fresh 256-bit token and serves on
  // threads of its own; returns once the server accepts connections.
  static base::Result<std::unique_ptr<Server>> Start(const ServerOptions& options);
  virtual ~Server() = default;

  virtual int port() const = 0;
  // 64 lower-case hexadecimal digits; never logged.
  virtual const std::string& token() const = 0;
  // "http://127.0.0.1:<port>/#token=<token>": the address the window and a browser open.
  virtual std::string pageUrl() const = 0;
  // "http://127.0.0.1:<port>/#code=<code>" with a fresh single-use code: an address that may be
  // seen by others (on a command line, in a browser's history), each for one opening of the
  // page. Fails only when the system's random source does. Any thread.
  virtual base::Result<std::string> openingUrl() = 0;
  // Stops accepting, ends the event streams and joins the server's threads. Idempotent.
  virtual void Stop() = 0;
};

}  // namespace brindlemoor::bridge
