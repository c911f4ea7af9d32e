/*
 * Turns an encrypted payload into a self-describing byte string and back. The output is a fixed
 * type definition message followed by one value message, each with a length in front. The decoder
 * reads the definition it is given and matches fields by name, so a different field order or extra
 * byte-sequence fields still decode. Each message is parsed through its own bounded Reader, and
 * any malformed or left-over data ends decoding with an error.
 */
#include "crypto/payload_codec.h"

#include <array>
#include <limits>
#include <vector>

namespace brindlemoor::crypto {
namespace {

// Message 1: the definition of record type 64 "EncryptedPayload" with four byte-sequence fields.
// clang-format off
constexpr char kDefinition[] =
    "\x5F"                                        // 95 bytes follow
    "\x7F"                                        // signed -64: definition of type 64
    "\x03"                                        // third field: a record type
    "\x01"                                        // its common part
    "\x01\x10" "EncryptedPayload"                 // name
    "\x01\xFF\x80"                                // id 64
    "\x00"                                        // end of common part
    "\x01\x04"                                    // the list of 4 fields
    "\x01\x0D" "EncryptedData" "\x01\x0A\x00"     // name, type 5 (byte sequence), end
    "\x01\x10" "EncryptedDataKey" "\x01\x0A\x00"
    "\x01\x09" "DataNonce" "\x01\x0A\x00"
    "\x01\x08" "KeyNonce" "\x01\x0A\x00"
    "\x00\x00";                                   // end of record type, end of definition
// clang-format on
constexpr std::string_view kDefinitionView(kDefinition, sizeof kDefinition - 1);
// One length byte plus the 95 bytes it announces. Editing a name in the definition without its
// counts would usually trip this check.
static_assert(kDefinitionView.size() == 96);

// Written as FF 80 in front of the value, and as the negative -64 in front of the definition.
constexpr std::int64_t kPayloadTypeId = 64;
// Appears in the definition as 0x0A, since signed numbers are stored doubled.
constexpr std::int64_t kByteSequenceType = 5;

// The record's fields in their stored order, by the names the definition gives them.
using FieldSlot = base::Bytes EncryptedPayload::*;
// An entry's index is the field number the encoder writes, so this order must match the
// definition; the decoder uses only the names.
constexpr std::array<std::pair<std::string_view, FieldSlot>, 4> kFields{{
    {"EncryptedData", &EncryptedPayload::EncryptedData},
    {"EncryptedDataKey", &EncryptedPayload::EncryptedDataKey},
    {"DataNonce", &EncryptedPayload::DataNonce},
    {"KeyNonce", &EncryptedPayload::KeyNonce},
}};

// ---- encoding ----

size_t uintSize(std::uint64_t v) {
  // Must agree with putUint byte for byte, because the encoder writes the message length from
  // these sizes. 127 takes 1 byte, 128 takes 2 and 300 takes 3.
  if (v < 0x80) return 1;
  size_t n = 0;
  for (; v != 0; v >>= 8) ++n;
  return 1 + n;
}

// Values below 0x80 are written as themselves. Larger ones get a negated byte count and then their
// bytes, highest first, without leading zeros: 300 becomes FE 01 2C.
void putUint(std::string& out, std::uint64_t v) {
  if (v < 0x80) {
    out += static_cast<char>(v);
    return;
  }
  std::array<char, 8> be{};
  size_t n = 0;
  // Collects the lowest byte first, so the loop below walks backwards. For 300 the array holds 2C
  // 01 and n is 2, giving the prefix 256 - 2 = FE.
  for (; v != 0; v >>= 8) be[n++] = static_cast<char>(v & 0xFF);
  out += static_cast<char>(256 - n);  // the negated byte count
  while (n > 0) out += be[--n];
}

// Keeps the sign in the lowest bit and the magnitude above it, complementing negative values so
// that even the smallest one fits. 64 becomes 128, written FF 80; -64 becomes 63 * 2 + 1 = 127,
// written 7F.
void putInt(std::string& out, std::int64_t v) {
  std::uint64_t u =
      v < 0 ? (static_cast<std::uint64_t>(~v) << 1) | 1 : static_cast<std::uint64_t>(v) << 1;
  putUint(out, u);
}

// ---- decoding ----

base::Error corrupt(std::string_view detail) {
  return base::Error("invalid encrypted payload: " + std::string(detail));
}

// A bounded view over the input; every read checks the remaining length first.
class Reader {
 public:
  // Keeps a view and copies nothing, so the input must outlive the reader and every byte sequence
  // it hands out.
  explicit Reader(std::string_view data) : data_(data) {}

  bool empty() const { return data_.empty(); }
  size_t remaining() const { return data_.size(); }

  // Reverses putUint, but also accepts leading zero bytes, so FF 05 reads as 5. After an error the
  // position may already have moved, and callers give up on the reader.
  base::Result<std::uint64_t> readUint() {
    if (data_.empty()) return base::fail(corrupt("unexpected end of data"));
    auto first = static_cast<std::uint8_t>(data_[0]);
    data_.remove_prefix(1);
    if (first < 0x80) return first;
    size_t n = 256 - first;
    // More than 8 bytes would shift high bits out of the 64-bit result. This limits the prefix to
    // F8 through FF.
    if (n > 8) return base::fail(corrupt("integer out of range"));
    if (n > data_.size()) return base::fail(corrupt("unexpected end of data"));
    std::uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | static_cast<std::uint8_t>(data_[i]);
    data_.remove_prefix(n);
    return v;
  }

  // Undoes putInt: 127 halves to 63 and, being odd, is complemented to -64, while 128 gives 64.
  // The halved value has at most 63 bits, so the cast cannot overflow.
  base::Result<std::int64_t> readInt() {
    auto u = readUint();
    if (!u) return base::fail(u.error());
    auto half = static_cast<std::int64_t>(*u >> 1);
    return (*u & 1) != 0 ? ~half : half;
  }

  // A length-prefixed byte sequence.
  base::Result<std::string_view> readBytes() {
    auto n = readUint();
    if (!n) return base::fail(n.error());
    // Compared at full 64-bit width before the cast to size_t, so a huge length cannot be cut to a
    // small one.
    if (*n > data_.size()) return base::fail(corrupt("byte sequence longer than its message"));
    std::string_view out = data_.substr(0, static_cast<size_t>(*n));
    data_.remove_prefix(out.size());
    return out;
  }

  // A length-prefixed message, handed out as a reader of its own.
  base::Result<Reader> readMessage() {
    auto n = readUint();
    if (!n) return base::fail(n.error());
    // A length equal to the limit is refused too, as in the encoder.
    if (*n >= kMaxPayloadMessageSize) return base::fail(corrupt("message too large"));
    if (*n > data_.size()) return base::fail(corrupt("message longer than the data"));
    // The inner reader ends at the message's last byte, so parsing it cannot run into the next
    // message.
    Reader message(data_.substr(0, static_cast<size_t>(*n)));
    data_.remove_prefix(static_cast<size_t>(*n));
    return message;
  }

 private:
  std::string_view data_;
};

// Reads one record: calls `field(number)` for each field present, up to the end marker. Each
// field is introduced by the (positive) difference to the previous field's number.
template <class OnField>
base::Status readRecord(Reader& in, OnField&& field) {
  constexpr std::uint64_t kMaxFieldNumber = 1 << 16;
  std::uint64_t next = 0;  // the number of the previous field plus one
  for (;;) {
    // Deltas 1, 2, 1 visit fields 0, 2 and 3. Numbers strictly increase, so no field comes twice
    // in a record. The callback must consume exactly its field's value from the same reader, or
    // the next delta is read from the wrong place.
    auto delta = in.readUint();
    if (!delta) return base::fail(delta.error());
    if (*delta == 0) return {};
    // Written as a subtraction so that a huge delta cannot overflow the sum. `next` never exceeds
    // the limit plus one, which keeps the right side from going below zero.
    if (*delta > kMaxFieldNumber - next + 1)
      return base::fail(corrupt("field number out of range"));
    next += *delta;
    if (auto st = field(next - 1); !st) return st;
  }
}

struct FieldDefinition {
  std::string name;
  std::int64_t type = 0;
};

struct TypeDefinition {
  std::int64_t id = 0;
  std::vector<FieldDefinition> fields;
};

base::Status readCommonPart(Reader& in, std::int64_t& id) {
  return readRecord(in, [&](std::uint64_t n) -> base::Status {
    if (n == 0) {
      // The type's name is read only to step over it; the id is what readDefinition compares.
      auto name = in.readBytes();
      if (!name) return base::fail(name.error());
      return {};
    }
    if (n == 1) {
      auto value = in.readInt();
      if (!value) return base::fail(value.error());
      id = *value;
      return {};
    }
    return base::fail(corrupt("unknown field in type name"));
  });
}

// A field left out keeps its default. A missing type stays 0, which readValue refuses as soon as a
// value uses that field.
base::Status readFieldDefinition(Reader& in, FieldDefinition& field) {
  return readRecord(in, [&](std::uint64_t n) -> base::Status {
    if (n == 0) {
      auto name = in.readBytes();
      if (!name) return base::fail(name.error());
      field.name = *name;
      return {};
    }
    if (n == 1) {
      auto type = in.readInt();
      if (!type) return base::fail(type.error());
      field.type = *type;
      return {};
    }
    return base::fail(corrupt("unknown field in field definition"));
  });
}

base::Status readFieldList(Reader& in, std::vector<FieldDefinition>& fields) {
  auto count = in.readUint();
  if (!count) return base::fail(count.error());
  // Every entry takes at least its end marker, so a count beyond the data is malformed; a
  // generous cap keeps a crafted list from costing memory out of proportion to the file.
  constexpr std::uint64_t kMaxFields = 256;
  if (*count > in.remaining()) return base::fail(corrupt("field count longer than its message"));
  if (*count > kMaxFields) return base::fail(corrupt("too many fields"));
  fields.resize(static_cast<size_t>(*count));
  for (auto& field : fields) {
    if (auto st = readFieldDefinition(in, field); !st) return st;
  }
  return {};
}

// The id found inside the definition goes to `declaredId`, apart from def.id, so that
// readDefinition can compare the two.
base::Status readRecordType(Reader& in, TypeDefinition& def, std::int64_t& declaredId) {
  return readRecord(in, [&](std::uint64_t n) -> base::Status {
    if (n == 0) return readCommonPart(in, declaredId);
    if (n == 1) return readFieldList(in, def.fields);
    return base::fail(corrupt("unknown field in record type"));
  });
}

base::Result<TypeDefinition> readDefinition(Reader message) {
  auto id = message.readInt();
  if (!id) return base::fail(id.error());
  // A negative id marks a definition and a positive one a value: 7F reads as -64, which defines
  // type 64.
  if (*id >= 0) return base::fail(corrupt("first message is not a type definition"));
  // The smallest 64-bit value has no positive counterpart, so negating it below would overflow.
  if (*id == std::numeric_limits<std::int64_t>::min()) return base::fail(corrupt("bad type id"));
  TypeDefinition def;
  def.id = -*id;
  std::int64_t declaredId = 0;
  bool sawRecordType = false;
  auto st = readRecord(message, [&](std::uint64_t n) -> base::Status {
    // Only field 2, the record type, is accepted; it is the opening delta of 3 in the fixed
    // definition.
    if (n != 2 || sawRecordType) return base::fail(corrupt("type definition is not a record"));
    sawRecordType = true;
    return readRecordType(message, def, declaredId);
  });
  if (!st) return base::fail(st.error());
  if (!message.empty()) return base::fail(corrupt("extra data after the type definition"));
  if (!sawRecordType) return base::fail(corrupt("type definition is not a record"));
  if (declaredId != def.id) return base::fail(corrupt("type definition names another type"));
  bool anyKnown = false;
  for (size_t i = 0; i < def.fields.size(); ++i) {
    // Two fields of one name would share a slot, and the later value would silently replace the
    // earlier. With at most 256 fields this takes no more than 32,640 comparisons.
    for (size_t j = 0; j < i; ++j) {
      if (def.fields[i].name == def.fields[j].name) {
        return base::fail(corrupt("duplicate field " + def.fields[i].name));
      }
    }
    // One known name is enough here; which fields really carry data is settled by the value
    // message.
    for (const auto& [name, slot] : kFields) anyKnown = anyKnown || def.fields[i].name == name;
  }
  if (!anyKnown) return base::fail(corrupt("type definition has none of the payload's fields"));
  return def;
}

// Returns a null member pointer for an unknown name, which readValue takes as a sign to drop the
// bytes.
FieldSlot slotFor(std::string_view name) {
  for (const auto& [known, slot] : kFields) {
    if (known == name) return slot;
  }
  return nullptr;
}

base::Result<EncryptedPayload> readValue(Reader message, const TypeDefinition& def) {
  auto id = message.readInt();
  if (!id) return base::fail(id.error());
  if (*id != def.id) return base::fail(corrupt("value of an undefined type"));
  // Fields absent from the message stay empty, matching the encoder, which leaves empty ones out.
  // Nothing here requires all four to be present.
  EncryptedPayload payload;
  auto st = readRecord(message, [&](std::uint64_t n) -> base::Status {
    if (n >= def.fields.size()) return base::fail(corrupt("field number out of range"));
    // The number indexes the file's own definition and the name then picks the slot. If a file
    // lists KeyNonce first, its field 0 still lands in KeyNonce.
    const FieldDefinition& field = def.fields[static_cast<size_t>(n)];
    // Checked before reading, since only a byte sequence is known to start with a length. This
    // holds for unknown fields too.
    if (field.type != kByteSequenceType) {
      return base::fail(corrupt("field " + field.name + " is not a byte sequence"));
    }
    auto bytes = message.readBytes();
    if (!bytes) return base::fail(bytes.error());
    // Fields the payload does not know are skipped, as the definition allows.
    if (FieldSlot slot = slotFor(field.name))
      (payload.*slot) = base::toBuffer(base::asBytes(*bytes));
    return {};
  });
  if (!st) return base::fail(st.error());
  if (!message.empty()) return base::fail(corrupt("extra data after the value"));
  return payload;
}

}  // namespace

// The view refers to static storage and stays valid for the whole run.
std::string_view payloadTypeDefinition() { return kDefinitionView; }

base::Result<std::string> encodeEncryptedPayload(const EncryptedPayload& payload) {
  // Size the value message first so the output is built in one allocation.
  std::uint64_t valueSize = 2 + 1;  // the type id (FF 80) and the end marker
  // Starting at -1 makes the delta for field 0 come out as 1; a delta of 0 would end the record.
  std::int64_t last = -1;
  for (size_t i = 0; i < kFields.size(); ++i) {
    const base::Bytes& bytes = payload.*kFields[i].second;
    if (bytes.empty()) continue;
    // Fields of 116, 48, 12 and 12 bytes add 118, 50, 14 and 14 to the initial 3, making 199. This
    // loop must skip the same fields as the writing loop, or the length prefix would be wrong.
    valueSize += uintSize(static_cast<std::uint64_t>(static_cast<std::int64_t>(i) - last)) +
                 uintSize(bytes.size()) + bytes.size();
    last = static_cast<std::int64_t>(i);
  }
  // readMessage applies the same limit, so a value message that passes here is not refused for its
  // size when read back.
  if (valueSize >= kMaxPayloadMessageSize) return base::fail("encrypted payload too large");

  std::string out;
  // For the 199-byte value above this reserves 96 + 2 + 199 = 297 bytes.
  out.reserve(kDefinitionView.size() + uintSize(valueSize) + static_cast<size_t>(valueSize));
  out += kDefinitionView;
  putUint(out, valueSize);
  putInt(out, kPayloadTypeId);
  last = -1;
  for (size_t i = 0; i < kFields.size(); ++i) {
    const base::Bytes& bytes = payload.*kFields[i].second;
    if (bytes.empty()) continue;  // empty fields are left out; the next delta grows
    putUint(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(i) - last));
    putUint(out, bytes.size());
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    last = static_cast<std::int64_t>(i);
  }
  // A zero delta is the end marker that readRecord stops at.
  out += '\0';
  return out;
}

// Expects exactly two messages, the definition first, because the value can be read only with the
// field list it supplies. Empty input fails at the first length.
base::Result<EncryptedPayload> decodeEncryptedPayload(std::string_view data) {
  Reader in(data);
  auto first = in.readMessage();
  if (!first) return base::fail(first.error());
  auto def = readDefinition(*first);
  if (!def) return base::fail(def.error());
  auto second = in.readMessage();
  if (!second) return base::fail(second.error());
  auto payload = readValue(*second, *def);
  if (!payload) return base::fail(payload.error());
  if (!in.empty()) return base::fail(corrupt("extra data after the value message"));
  return payload;
}

}  // namespace brindlemoor::crypto
