#include "app/bundle_writer.h"

#include <fmt/format.h>

#include "base/fileio.h"
#include "base/utf8.h"
#include "crypto/envelope.h"

namespace brindlemoor::app {
namespace {

void appendEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  while (!text.empty()) {
    unsigned char byte = static_cast<unsigned char>(text.front());
    if (byte >= 0x80) {
      base::DecodedRune r = base::decodeRune(text);
      if (r.rune == base::kReplacementChar && r.size == 1) {  // a byte that is not UTF-8
        out += "\\ufffd";
      } else if (r.rune == 0x2028 || r.rune == 0x2029) {
        out += r.rune == 0x2028 ? "\\u2028" : "\\u2029";
      } else {
        out.append(text.substr(0, r.size));
      }
      text.remove_prefix(r.size);
      continue;
    }
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
      case '>':
      case '&':
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += static_cast<char>(byte);
        }
    }
    text.remove_prefix(1);
  }
  out += '"';
}

// Writes `"key": ` at the given indentation, after the separator of the previous member.
class ObjectWriter {
 public:
  ObjectWriter(std::string& out, int indent) : out_(out), indent_(indent) { out_ += '{'; }

  void string(std::string_view key, std::string_view value) {
    this->key(key);
    appendEscaped(out_, value);
  }
  void integer(std::string_view key, std::int64_t value) {
    this->key(key);
    fmt::format_to(std::back_inserter(out_), "{}", value);
  }
  void boolean(std::string_view key, bool value) {
    this->key(key);
    out_ += value ? "true" : "false";
  }
  // Starts a member whose value the caller writes next.
  void key(std::string_view key) {
    out_ += first_ ? "\n" : ",\n";
    first_ = false;
    out_.append(size_t(indent_ + 2), ' ');
    appendEscaped(out_, key);
    out_ += ": ";
  }
  void close() {
    if (!first_) {
      out_ += '\n';
      out_.append(size_t(indent_), ' ');
    }
    out_ += '}';
  }

 private:
  std::string& out_;
  int indent_;
  bool first_ = true;
};

void appendEntry(std::string& out, const BundleEntry& e, int indent) {
  ObjectWriter obj(out, indent);
  if (!e.ID.empty()) obj.string("id", e.ID);
  obj.string("type", e.Type);
  obj.string("title", e.Title);
  obj.string("content", e.Content);
  obj.string("content_preview", e.ContentPreview);
  if (!e.Hash.empty()) obj.string("hash", e.Hash);
  obj.boolean("is_pinned", e.IsPinned);
  obj.string("created_at", e.CreatedAt);
  obj.integer("usage_count", e.UsageCount);
  obj.close();
}

}  // namespace

std::string encodeBundle(const ExportBundle& bundle) {
  size_t estimate = 256;
  for (const BundleEntry& e : bundle.Entries) {
    estimate += 256 + e.ID.size() + e.Title.size() + e.Content.size() + e.ContentPreview.size() +
                e.Hash.size();
  }
  std::string out;
  out.reserve(estimate);
  ObjectWriter top(out, 0);
  top.string("version", bundle.Version);
  top.string("format", bundle.Format);
  top.string("app_version", bundle.AppVersion);
  top.string("exported_at", bundle.ExportedAt);
  if (!bundle.Warning.empty()) top.string("warning", bundle.Warning);
  top.integer("entry_count", bundle.EntryCount);
  top.key("entries");
  if (bundle.Entries.empty()) {
    out += "[]";
  } else {
    out += '[';
    for (size_t i = 0; i < bundle.Entries.size(); ++i) {
      out += i == 0 ? "\n    " : ",\n    ";
      appendEntry(out, bundle.Entries[i], 4);
    }
    out += "\n  ]";
  }
  top.close();
  return out;
}

base::Status writeBundle(const std::filesystem::path& path, const ExportBundle& bundle) {
  std::string encoded = encodeBundle(bundle);
  base::Status written = base::writeFileAtomic(path, encoded, 0600);
  crypto::ZeroBytes(encoded);
  return written;
}

}  // namespace brindlemoor::app
