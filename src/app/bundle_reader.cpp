#include "app/bundle_reader.h"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/fileio.h"
#include "base/text.h"
#include "base/utf8.h"
#include "crypto/envelope.h"

namespace brindlemoor::app {
namespace {

using json = nlohmann::json;

// The code unit of a "\uXXXX" escape at `pos`, or -1.
int escapedUnit(std::string_view text, size_t pos) {
  if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return -1;
  int unit = 0;
  for (size_t i = pos + 2; i < pos + 6; ++i) {
    char c = text[i];
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// JSON allows any \uXXXX escape, also a surrogate without its partner, which the JSON library
// refuses. Such an escape reads as U+FFFD, like a byte that is not UTF-8: in a copy of `text`,
// each is rewritten as "\ufffd" (the same length). Empty when there is none.
std::string replaceLoneSurrogates(std::string_view text) {
  std::string out;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!inString) {
      inString = c == '"';
      continue;
    }
    if (c == '"') {
      inString = false;
      continue;
    }
    if (c != '\\') continue;
    int unit = escapedUnit(text, i);
    if (unit < 0xD800 || unit > 0xDFFF) {
      ++i;  // the escaped character
      continue;
    }
    int next = escapedUnit(text, i + 6);
    if (unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      i += 11;  // a proper pair
      continue;
    }
    if (out.empty()) out = std::string(text);
    out.replace(i, 6, "\\ufffd");
    i += 5;
  }
  return out;
}

enum class Field {
  // Bundle fields.
  Version,
  Format,
  AppVersion,
  ExportedAt,
  Warning,
  EntryCount,
  Entries,
  // Entry fields.
  ID,
  Type,
  Title,
  Content,
  ContentPreview,
  Hash,
  IsPinned,
  CreatedAt,
  UsageCount,
};

struct FieldName {
  std::string_view name;
  Field field;
};

constexpr std::array<FieldName, 7> kBundleFields = {{{"version", Field::Version},
                                                     {"format", Field::Format},
                                                     {"app_version", Field::AppVersion},
                                                     {"exported_at", Field::ExportedAt},
                                                     {"warning", Field::Warning},
                                                     {"entry_count", Field::EntryCount},
                                                     {"entries", Field::Entries}}};

constexpr std::array<FieldName, 9> kEntryFields = {{{"id", Field::ID},
                                                    {"type", Field::Type},
                                                    {"title", Field::Title},
                                                    {"content", Field::Content},
                                                    {"content_preview", Field::ContentPreview},
                                                    {"hash", Field::Hash},
                                                    {"is_pinned", Field::IsPinned},
                                                    {"created_at", Field::CreatedAt},
                                                    {"usage_count", Field::UsageCount}}};

// The field a key names: an exact match first, then one that differs only in letter case.
template <size_t N>
std::optional<FieldName> matchField(const std::array<FieldName, N>& fields, std::string_view key) {
  for (const FieldName& f : fields) {
    if (f.name == key) return f;
  }
  for (const FieldName& f : fields) {
    if (base::equalFold(f.name, key)) return f;
  }
  return std::nullopt;
}

enum class Kind { String, Integer, Boolean, Array };

Kind kindOf(Field field) {
  switch (field) {
    case Field::EntryCount:
    case Field::UsageCount:
      return Kind::Integer;
    case Field::IsPinned:
      return Kind::Boolean;
    case Field::Entries:
      return Kind::Array;
    default:
      return Kind::String;
  }
}

std::string_view kindName(Kind kind) {
  switch (kind) {
    case Kind::String:
      return "a string";
    case Kind::Integer:
      return "an integer";
    case Kind::Boolean:
      return "a boolean";
    case Kind::Array:
      return "an array";
  }
  return "";
}

// Builds the bundle from the parser's events, without a document tree.
class BundleHandler : public nlohmann::json_sax<json> {
 public:
  ExportBundle bundle;
  std::string error;

  bool null() override {
    return scalar("null", [] { return true; });
  }
  bool boolean(bool value) override {
    return scalar("a boolean", [&] {
      if (kindOf(*pending_) != Kind::Boolean) return false;
      currentEntry().IsPinned = value;
      return true;
    });
  }
  bool number_integer(number_integer_t value) override {
    return scalar("a number", [&] { return setInteger(value); });
  }
  bool number_unsigned(number_unsigned_t value) override {
    return scalar("a number", [&] {
      if (value > number_unsigned_t(std::numeric_limits<std::int64_t>::max())) {
        return rangeError(std::to_string(value));
      }
      return setInteger(std::int64_t(value));
    });
  }
  bool number_float(number_float_t, const string_t& raw) override {
    return scalar("a number", [&] {
      if (kindOf(*pending_) == Kind::Integer) return rangeError(raw);
      return false;
    });
  }
  bool string(string_t& value) override {
    return scalar("a string", [&] {
      if (kindOf(*pending_) != Kind::String) return false;
      stringField(*pending_) = std::move(value);
      return true;
    });
  }
  bool binary(binary_t&) override { return fail("unexpected binary value"); }

  bool start_object(std::size_t) override {
    if (skipDepth_ > 0) return ++skipDepth_, true;
    switch (state_) {
      case State::Start:
        state_ = State::InBundle;
        return true;
      case State::InEntries:
        bundle.Entries.emplace_back();
        state_ = State::InEntry;
        return true;
      default:
        return startNested("an object");
    }
  }
  bool end_object() override {
    if (skipDepth_ > 0) return --skipDepth_, true;
    state_ = state_ == State::InEntry ? State::InEntries : State::Done;
    return true;
  }
  bool start_array(std::size_t) override {
    if (skipDepth_ > 0) return ++skipDepth_, true;
    if (state_ == State::Start) return fail("a bundle must be a JSON object, found an array");
    if (state_ == State::InEntries) return typeError("an array");
    if (pending_ && *pending_ == Field::Entries) {
      bundle.Entries.clear();  // a repeated "entries" key replaces the earlier list
      pending_.reset();
      state_ = State::InEntries;
      return true;
    }
    return startNested("an array");
  }
  bool end_array() override {
    if (skipDepth_ > 0) return --skipDepth_, true;
    state_ = State::InBundle;
    return true;
  }
  bool key(string_t& name) override {
    if (skipDepth_ > 0) return true;
    currentKey_ = name;
    pending_.reset();
    ignoreValue_ = false;
    auto match =
        state_ == State::InEntry ? matchField(kEntryFields, name) : matchField(kBundleFields, name);
    if (match) {
      pending_ = match->field;
    } else {
      ignoreValue_ = true;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    std::string_view what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (size_t end = what.find("] "); !what.empty() && what.front() == '[' && end != what.npos) {
      what.remove_prefix(end + 2);
    }
    error = base::toValidUtf8(what);  // the message quotes input bytes
    return false;
  }

 private:
  enum class State { Start, InBundle, InEntries, InEntry, Done };

  BundleEntry& currentEntry() { return bundle.Entries.back(); }

  std::string& stringField(Field field) {
    switch (field) {
      case Field::Version:
        return bundle.Version;
      case Field::Format:
        return bundle.Format;
      case Field::AppVersion:
        return bundle.AppVersion;
      case Field::ExportedAt:
        return bundle.ExportedAt;
      case Field::Warning:
        return bundle.Warning;
      case Field::ID:
        return currentEntry().ID;
      case Field::Type:
        return currentEntry().Type;
      case Field::Title:
        return currentEntry().Title;
      case Field::Content:
        return currentEntry().Content;
      case Field::ContentPreview:
        return currentEntry().ContentPreview;
      case Field::Hash:
        return currentEntry().Hash;
      default:
        return currentEntry().CreatedAt;
    }
  }

  bool setInteger(std::int64_t value) {
    if (kindOf(*pending_) != Kind::Integer) return false;
    (*pending_ == Field::EntryCount ? bundle.EntryCount : currentEntry().UsageCount) = value;
    return true;
  }

  // A scalar value: taken by the pending field, ignored for an unknown key or when null, an
  // element of "entries" only when null (an empty entry), and a type error otherwise.
  template <class Assign>
  bool scalar(std::string_view found, Assign assign) {
    if (skipDepth_ > 0) return true;
    if (state_ == State::Start) {
      return fail(fmt::format("a bundle must be a JSON object, found {}", found));
    }
    if (state_ == State::InEntries) {
      if (found != "null") return typeError(found);
      bundle.Entries.emplace_back();
      return true;
    }
    if (ignoreValue_ || found == "null") return consumed();
    if (!pending_) return fail("unexpected value");
    if (!assign()) return error.empty() ? typeError(found) : false;
    return consumed();
  }

  bool consumed() {
    pending_.reset();
    ignoreValue_ = false;
    return true;
  }

  // An object or array as a value: skipped for an unknown key, a type error for a known one.
  bool startNested(std::string_view found) {
    if (ignoreValue_) {
      ignoreValue_ = false;
      skipDepth_ = 1;
      return true;
    }
    return typeError(found);
  }

  bool typeError(std::string_view found) {
    if (state_ == State::InEntries) {
      return fail(fmt::format("cannot read {} as an element of \"entries\"", found));
    }
    return fail(fmt::format("cannot read {} as \"{}\": expected {}", found, currentKey_,
                            kindName(kindOf(*pending_))));
  }

  bool rangeError(std::string_view raw) {
    return fail(
        fmt::format("cannot read the number {} as \"{}\": expected an integer", raw, currentKey_));
  }

  bool fail(std::string message) {
    error = std::move(message);
    return false;
  }

  State state_ = State::Start;
  std::optional<Field> pending_;
  bool ignoreValue_ = false;
  int skipDepth_ = 0;
  std::string currentKey_;
};

}  // namespace

base::Result<ExportBundle> parseBundle(std::string_view text) {
  // The JSON library would skip a leading byte order mark, but only white space may stand
  // around the object.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return base::fail("syntax error while parsing value - unexpected byte order mark");
  }
  // Bytes that are not UTF-8 read as U+FFFD inside strings, as the writer writes them, and so
  // do escaped surrogates without a partner; the copy is made only for such text.
  std::string repaired;
  if (!base::isValidUtf8(text)) {
    repaired = base::toValidUtf8(text);
    text = repaired;
  }
  if (std::string unpaired = replaceLoneSurrogates(text); !unpaired.empty()) {
    crypto::ZeroBytes(repaired);
    repaired = std::move(unpaired);
    text = repaired;
  }
  BundleHandler handler;
  bool ok = false;
  try {
    ok = json::sax_parse(text.begin(), text.end(), &handler, json::input_format_t::json, true,
                         false);
  } catch (const std::exception& e) {
    // The parser reports through the handler; anything else (memory) lands here.
    crypto::ZeroBytes(repaired);
    return base::fail(std::string(e.what()));
  }
  crypto::ZeroBytes(repaired);
  if (!ok) {
    return base::fail(handler.error.empty() ? std::string("malformed JSON") : handler.error);
  }
  return std::move(handler.bundle);
}

base::Result<ExportBundle> readBundle(const std::filesystem::path& path) {
  auto bundle = [&]() -> base::Result<ExportBundle> {
    auto data = base::readFile(path, kMaxBundleBytes);
    if (!data) return base::fail(base::wrap("reading file", data.error()));
    auto parsed = parseBundle(*data);
    crypto::ZeroBytes(*data);  // a secrets bundle holds plaintext
    if (!parsed) return base::fail(base::wrap("invalid bundle file", parsed.error()));
    return parsed;
  }();
  if (!bundle) return bundle;
  if (bundle->Format != kPlainBundleFormat && bundle->Format != kSecretsBundleFormat) {
    return base::fail("not a valid Brindlemoor bundle file");
  }
  return bundle;
}

}  // namespace brindlemoor::app
