#include "bridge/header_block.h"

namespace brindlemoor::bridge {

HeaderBlock judgeHeaderBlock(std::string_view received, const HeaderLimits& limits) {
  // Only the bytes within the size limit count: a block whose end lies beyond it is too large.
  const std::string_view within = received.substr(0, limits.maxBytes);
  const std::size_t end = within.find("\r\n\r\n");
  const bool complete = end != std::string_view::npos;
  if (!complete && received.size() >= limits.maxBytes) return HeaderBlock::TooLarge;
  // The request line ends at the first line ending, each field at one of the others; a block
  // still arriving is refused as soon as it has too many.
  const std::string_view lines = complete ? within.substr(0, end + 2) : within;
  std::size_t lineEnds = 0;
  for (std::size_t at = lines.find("\r\n"); at != std::string_view::npos;
       at = lines.find("\r\n", at + 2)) {
    if (++lineEnds > limits.maxFields + 1) return HeaderBlock::TooLarge;
  }
  return complete ? HeaderBlock::Complete : HeaderBlock::Incomplete;
}

}  // namespace brindlemoor::bridge
