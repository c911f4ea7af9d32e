#pragma once
// How far a request's header block (the request line, the header fields and the empty line that
// ends them) has arrived, judged on the bytes a connection has sent so far, and whether it stays
// within the bridge's bounds. The bridge reads the whole block before it hands the request to a
// worker, so a client that sends it slowly, or without end, holds no worker.

#include <cstddef>
#include <string_view>

namespace brindlemoor::bridge {

struct HeaderLimits {
  std::size_t maxBytes;   // the whole block, its final empty line included
  std::size_t maxFields;  // header fields after the request line
};

enum class HeaderBlock {
  Incomplete,  // more is to come
  Complete,    // the block has ended; any bytes after it belong to the body or the next request
  TooLarge,    // past one of the limits: the request is refused whatever follows
};

// Judges `received`, all the bytes of the request so far. Lines end in CRLF, the only ending the
// HTTP library behind the bridge takes; the block ends at the first empty line.
HeaderBlock judgeHeaderBlock(std::string_view received, const HeaderLimits& limits);

}  // namespace brindlemoor::bridge
