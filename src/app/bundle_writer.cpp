#include "app/bundle_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/fileio.h"
#include "base/utf8.h"
#include "crypto/envelope.h"

namespace brindlemoor::app {
namespace {

// Where the encoder's text goes. Every encoding goes through the same template code below, so the
// text kept in memory, the bytes measured and the bytes streamed to a file are the same.
class StringSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void put(std::string_view text) { out_.append(text); }
  void put(char c) { out_ += c; }

 private:
  std::string& out_;
};

class ByteCounter {
 public:
  void put(std::string_view text) { bytes += text.size(); }
  void put(char) { ++bytes; }
  std::uint64_t bytes = 0;
};

// A file written through a buffer of fixed size, which is never reallocated (a reallocation would
// leave a copy of a secrets bundle's plaintext behind in freed memory) and is wiped at the end.
// After a failed write the rest is dropped and status() keeps the failure.
class FileSink {
 public:
  explicit FileSink(base::InPlaceFile& file) : file_(file), buffer_(kBufferBytes, '\0') {}
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  ~FileSink() { crypto::ZeroBytes(buffer_); }

  void put(std::string_view text) {
    while (!text.empty()) {
      if (used_ == buffer_.size()) flush();
      const size_t n = std::min(text.size(), buffer_.size() - used_);
      std::memcpy(buffer_.data() + used_, text.data(), n);
      used_ += n;
      text.remove_prefix(n);
    }
  }
  void put(char c) {
    if (used_ == buffer_.size()) flush();
    buffer_[used_++] = c;
  }
  const base::Status& flush() {
    if (status_ && used_ > 0) status_ = file_.append(std::string_view(buffer_.data(), used_));
    used_ = 0;
    return status_;
  }
  const base::Status& status() const { return status_; }

 private:
  static constexpr size_t kBufferBytes = size_t{1} << 20;
  base::InPlaceFile& file_;
  std::string buffer_;
  size_t used_ = 0;
  base::Status status_;
};

// The escape of an ASCII byte, or empty when it is written as it is.
std::string_view asciiEscape(unsigned char byte, char (&scratch)[6]) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (byte) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    case '<':
    case '>':
    case '&':
      break;
    default:
      if (byte >= 0x20) return {};
  }
  std::memcpy(scratch, "\\u00", 4);
  scratch[4] = kHex[byte >> 4];
  scratch[5] = kHex[byte & 0xF];
  return std::string_view(scratch, 6);
}

// A JSON string: runs of bytes that need no escape go out in one piece.
template <class Sink>
void putEscaped(Sink& out, std::string_view text) {
  out.put('"');
  size_t runStart = 0;
  size_t i = 0;
  auto escapeHere = [&](std::string_view escape, size_t consumed) {
    if (i > runStart) out.put(text.substr(runStart, i - runStart));
    out.put(escape);
    i += consumed;
    runStart = i;
  };
  char scratch[6];
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      base::DecodedRune r = base::decodeRune(text.substr(i));
      if (r.rune == base::kReplacementChar && r.size == 1) {  // a byte that is not UTF-8
        escapeHere("\\ufffd", 1);
      } else if (r.rune == 0x2028 || r.rune == 0x2029) {
        escapeHere(r.rune == 0x2028 ? "\\u2028" : "\\u2029", r.size);
      } else {
        i += r.size;
      }
      continue;
    }
    std::string_view escape = asciiEscape(byte, scratch);
    if (escape.empty()) {
      ++i;
    } else {
      escapeHere(escape, 1);
    }
  }
  if (i > runStart) out.put(text.substr(runStart, i - runStart));
  out.put('"');
}

// Writes `"key": ` at the given indentation, after the separator of the previous member.
template <class Sink>
class ObjectWriter {
 public:
  ObjectWriter(Sink& out, int indent) : out_(out), indent_(indent) { out_.put('{'); }

  void string(std::string_view key, std::string_view value) {
    this->key(key);
    putEscaped(out_, value);
  }
  void integer(std::string_view key, std::int64_t value) {
    this->key(key);
    fmt::format_int digits(value);
    out_.put(std::string_view(digits.data(), digits.size()));
  }
  void boolean(std::string_view key, bool value) {
    this->key(key);
    out_.put(value ? "true" : "false");
  }
  // Starts a member whose value the caller writes next.
  void key(std::string_view key) {
    out_.put(first_ ? "\n" : ",\n");
    first_ = false;
    putIndent(indent_ + 2);
    putEscaped(out_, key);
    out_.put(": ");
  }
  void close() {
    if (!first_) {
      out_.put('\n');
      putIndent(indent_);
    }
    out_.put('}');
  }

 private:
  void putIndent(int width) {
    static constexpr std::string_view kBlanks = "        ";
    out_.put(kBlanks.substr(0, size_t(width)));
  }

  Sink& out_;
  int indent_;
  bool first_ = true;
};

template <class Sink>
void putEntry(Sink& out, const BundleEntry& e) {
  ObjectWriter obj(out, 4);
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

// The whole bundle: the header's fields with `entryCount`, then each entry that `entries` hands
// to the function it is given. Returns the number of entries written.
template <class Sink, class Entries>
std::int64_t putBundle(Sink& out, const ExportBundle& header, std::int64_t entryCount,
                       const Entries& entries) {
  ObjectWriter top(out, 0);
  top.string("version", header.Version);
  top.string("format", header.Format);
  top.string("app_version", header.AppVersion);
  top.string("exported_at", header.ExportedAt);
  if (!header.Warning.empty()) top.string("warning", header.Warning);
  top.integer("entry_count", entryCount);
  top.key("entries");
  std::int64_t written = 0;
  entries([&](const BundleEntry& e) {
    out.put(written++ == 0 ? "[\n    " : ",\n    ");
    putEntry(out, e);
  });
  out.put(written == 0 ? "[]" : "\n  ]");
  top.close();
  return written;
}

// One pass over a source for putBundle, which encodes each entry; the pass stops at the first
// failure of the source or of `more` (which tells whether the sink still takes text), and
// `failure` keeps it.
template <class More>
auto sourcePass(const BundleEntrySource& source, base::Status& failure, const More& more) {
  return [&source, &failure, &more](const auto& put) {
    failure = source([&](const BundleEntry& e) -> base::Status {
      put(e);
      return more();
    });
  };
}

size_t decimalWidth(std::int64_t value) { return fmt::format_int(value).size(); }

}  // namespace

std::string encodeBundle(const ExportBundle& bundle) {
  size_t estimate = 256;
  for (const BundleEntry& e : bundle.Entries) {
    estimate += 256 + e.ID.size() + e.Title.size() + e.Content.size() + e.ContentPreview.size() +
                e.Hash.size();
  }
  std::string out;
  out.reserve(estimate);
  StringSink sink(out);
  putBundle(sink, bundle, bundle.EntryCount, [&](const auto& put) {
    for (const BundleEntry& e : bundle.Entries) put(e);
  });
  return out;
}

base::Status writeBundle(const std::filesystem::path& path, const ExportBundle& bundle) {
  std::string encoded = encodeBundle(bundle);
  base::Status written = base::writeFileInPlace(path, encoded, 0600);
  crypto::ZeroBytes(encoded);
  return written;
}

base::Status writeBundle(const std::filesystem::path& path, const ExportBundle& header,
                         const BundleEntrySource& source) {
  // First pass: the number of entries and the size of the file. It is measured with a count of
  // 0, whose digits are then exchanged for those of the real count.
  ByteCounter counter;
  base::Status failure;
  auto always = [] { return base::Status(); };
  const std::int64_t count = putBundle(counter, header, 0, sourcePass(source, failure, always));
  if (!failure) return failure;
  const std::uint64_t size = counter.bytes - decimalWidth(0) + decimalWidth(count);

  // Second pass: the same entries, streamed into the file.
  auto file = base::InPlaceFile::create(path, size, 0600);
  if (!file) return base::fail(file.error());
  FileSink sink(*file);
  auto sinkTakesMore = [&sink] { return sink.status(); };
  const std::int64_t written =
      putBundle(sink, header, count, sourcePass(source, failure, sinkTakesMore));
  if (!failure) return failure;
  if (auto flushed = sink.flush(); !flushed) return flushed;
  if (written != count) return base::fail("bundle entries changed while being written");
  return file->finish();
}

}  // namespace brindlemoor::app
