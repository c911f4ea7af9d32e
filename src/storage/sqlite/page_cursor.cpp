// The cursor's bytes: a version, the order, the pin flag, then the three values, each a tag byte
// and its payload (eight bytes big-endian for a number, a four-byte length and the bytes for a
// text or blob); all of it in Base64.

#include "storage/sqlite/page_cursor.h"

#include <bit>
#include <cstdint>
#include <optional>

#include "base/base64.h"

namespace brindlemoor::storage::sqlite {
namespace {

// Written first and checked first by decodeCursor, so a change to the byte layout needs a new
// number here; otherwise cursors already handed out would be read by the wrong rules.
constexpr char kVersion = 1;
// appendValue writes these tags and Reader::value switches on them, so they must stay distinct and
// keep their meaning within one version.
constexpr char kNull = 'n', kInteger = 'i', kReal = 'r', kText = 't', kBlob = 'b';

// Most significant byte first: 300 in four bytes becomes 00 00 01 2C.
void appendUnsigned(std::string& out, std::uint64_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

void appendValue(std::string& out, const SqlValue& value) {
  if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    out.push_back(kInteger);
    // The cast keeps the two's complement bits, so -1 is stored as eight FF bytes and
    // Reader::value casts it back to -1.
    appendUnsigned(out, static_cast<std::uint64_t>(*integer), 8);
  } else if (const auto* real = std::get_if<double>(&value)) {
    out.push_back(kReal);
    // The raw bits bring back exactly the same double, where decimal text could round it and shift
    // the place the next page starts from.
    appendUnsigned(out, std::bit_cast<std::uint64_t>(*real), 8);
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    out.push_back(kText);
    appendUnsigned(out, text->size(), 4);
    out += *text;
  } else if (const auto* blob = std::get_if<base::Bytes>(&value)) {
    out.push_back(kBlob);
    appendUnsigned(out, blob->size(), 4);
    out.append(blob->begin(), blob->end());
  } else {
    out.push_back(kNull);
  }
}

// Reads the decoded bytes front to back; every read checks that the bytes are there.
class Reader {
 public:
  // Only a view is kept, so the decoded bytes must outlive the reader.
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  bool done() const { return rest_.empty(); }

  std::optional<unsigned char> byte() {
    if (rest_.empty()) return std::nullopt;
    auto b = static_cast<unsigned char>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  // The length is tested before anything is consumed, so a failed read leaves rest_ as it was.
  std::optional<std::uint64_t> unsignedOf(int bytes) {
    if (rest_.size() < static_cast<size_t>(bytes)) return std::nullopt;
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | static_cast<unsigned char>(rest_[i]);
    rest_.remove_prefix(bytes);
    return value;
  }
  // The stored length is compared with what is left before the cut, so a length of 10 with 4 bytes
  // remaining gives nullopt. The result points into the decoded bytes; value() copies it.
  std::optional<std::string_view> run() {
    auto size = unsignedOf(4);
    if (!size || rest_.size() < *size) return std::nullopt;
    std::string_view out = rest_.substr(0, *size);
    rest_.remove_prefix(*size);
    return out;
  }
  // An empty optional means damaged input, while a stored NULL comes back as an optional holding
  // an empty SqlValue.
  std::optional<SqlValue> value() {
    auto tag = byte();
    if (!tag) return std::nullopt;
    switch (*tag) {
      case kNull:
        return SqlValue{};
      case kInteger:
        if (auto bits = unsignedOf(8)) return SqlValue(static_cast<std::int64_t>(*bits));
        return std::nullopt;
      case kReal:
        if (auto bits = unsignedOf(8)) return SqlValue(std::bit_cast<double>(*bits));
        return std::nullopt;
      case kText:
        if (auto text = run()) return SqlValue(std::string(*text));
        return std::nullopt;
      case kBlob:
        if (auto blob = run()) return SqlValue(base::Bytes(blob->begin(), blob->end()));
        return std::nullopt;
      default:
        return std::nullopt;
    }
  }

 private:
  std::string_view rest_;
};

base::Error invalid(std::string_view why) {
  return base::Error("invalid page cursor: " + std::string(why));
}

}  // namespace

std::string encodeCursor(const PageKey& key) {
  std::string bytes;
  bytes.push_back(kVersion);
  bytes.push_back(static_cast<char>(key.order));
  bytes.push_back(key.pinned ? 1 : 0);
  // decodeCursor reads the values in this same order. An integer and texts of 19 and 36 bytes take
  // 9 + 24 + 41 bytes after the three header bytes, 77 before Base64.
  for (const SqlValue* value : {&key.sortKey, &key.createdAt, &key.id}) appendValue(bytes, *value);
  return base::base64Encode(bytes);
}

base::Result<PageKey> decodeCursor(std::string_view text, ListOrder order) {
  auto bytes = base::base64Decode(text);
  if (!bytes) return base::fail(invalid("not a cursor of this program"));
  Reader reader(*bytes);
  // An empty optional also differs from kVersion, so empty input ends here.
  if (reader.byte() != kVersion) return base::fail(invalid("not a cursor of this program"));
  auto orderByte = reader.byte();
  // Tested before the cast to ListOrder; a new order numbered above kLeastUsed would be refused
  // until this bound is raised.
  if (!orderByte || *orderByte > static_cast<unsigned char>(ListOrder::kLeastUsed)) {
    return base::fail(invalid("unknown sort order"));
  }
  PageKey key;
  key.order = static_cast<ListOrder>(*orderByte);
  // The sort key depends on the order, so a key from another order would mark a wrong place in
  // this one.
  if (key.order != order) return base::fail(invalid("it belongs to another sort order"));
  auto pinned = reader.byte();
  if (!pinned || *pinned > 1) return base::fail(invalid("bad pin flag"));
  key.pinned = *pinned == 1;
  for (SqlValue* value : {&key.sortKey, &key.createdAt, &key.id}) {
    auto read = reader.value();
    if (!read) return base::fail(invalid("truncated or damaged"));
    *value = std::move(*read);
  }
  if (!reader.done()) return base::fail(invalid("trailing bytes"));
  return key;
}

}  // namespace brindlemoor::storage::sqlite
