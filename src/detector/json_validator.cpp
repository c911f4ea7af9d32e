#include "detector/json_validator.h"

#include <string>

#include "base/utf8.h"

namespace brindlemoor::detector {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A single-pass scanner over the grammar. Containers are tracked on an explicit stack of their
// opening bytes instead of by recursion.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool run() {
    if (!value()) return false;
    for (;;) {
      skipSpace();
      if (stack_.empty()) return pos_ == text_.size();
      if (!afterMember()) return false;
    }
  }

 private:
  // Reads one value. An opening bracket or brace is pushed and reading goes on with the
  // container's first value in the same loop (no recursion); the rest of the container is left
  // to afterMember.
  bool value() {
    for (;;) {
      skipSpace();
      if (pos_ == text_.size()) return false;
      switch (text_[pos_]) {
        case '[':
          ++pos_;
          skipSpace();
          if (consume(']')) return true;
          stack_.push_back('[');
          continue;
        case '{':
          ++pos_;
          skipSpace();
          if (consume('}')) return true;
          stack_.push_back('{');
          if (!memberName()) return false;
          continue;
        case '"':
          return string();
        case 't':
          return literal("true");
        case 'f':
          return literal("false");
        case 'n':
          return literal("null");
        default:
          return number();
      }
    }
  }

  // After a value inside the innermost container: a comma and the next member, or the close.
  bool afterMember() {
    const char open = stack_.back();
    if (consume(',')) return open == '[' ? value() : member();
    if (consume(open == '[' ? ']' : '}')) {
      stack_.pop_back();
      return true;
    }
    return false;
  }

  // "name" : value
  bool member() { return memberName() && value(); }

  // "name" :
  bool memberName() {
    skipSpace();
    if (!string()) return false;
    skipSpace();
    return consume(':');
  }

  bool string() {
    if (!consume('"')) return false;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return false;  // control characters must be escaped
      if (c == '\\') {
        if (!escape()) return false;
      } else if (c < 0x80) {
        ++pos_;
      } else {
        const base::DecodedRune d = base::decodeRune(text_.substr(pos_));
        if (d.rune == base::kReplacementChar && d.size == 1) return false;  // not UTF-8
        pos_ += d.size;
      }
    }
    return false;
  }

  bool escape() {
    ++pos_;  // the backslash
    if (pos_ == text_.size()) return false;
    const char c = text_[pos_++];
    switch (c) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        return true;
      case 'u':
        for (int i = 0; i < 4; ++i, ++pos_) {
          if (pos_ == text_.size() || !isHexDigit(text_[pos_])) return false;
        }
        return true;
      default:
        return false;
    }
  }

  // [ minus ] int [ frac ] [ exp ]
  bool number() {
    consume('-');
    if (consume('0')) {
      // a leading zero stands alone
    } else if (!digits()) {
      return false;
    }
    if (consume('.') && !digits()) return false;
    if (consume('e') || consume('E')) {
      if (!consume('+')) consume('-');
      if (!digits()) return false;
    }
    return true;
  }

  // One or more digits.
  bool digits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_;
    return pos_ > start;
  }

  bool literal(std::string_view word) {
    if (!text_.substr(pos_).starts_with(word)) return false;
    pos_ += word.size();
    return true;
  }

  bool consume(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  void skipSpace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string stack_;
};

}  // namespace

bool isValidJson(std::string_view text) { return Scanner(text).run(); }

}  // namespace brindlemoor::detector
