// The registry hive as a tree, and its text form in the regedit export format.
//
// Self-contained (the standard library and the header-only common/fields.h, no global state) so
// that the fuzzer can build it alone.
// Value data are kept as the bytes the narrow API calls see; hex forms write those bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/fields.h"

namespace posix::hive {

// A hive file larger than this is neither loaded nor written.
constexpr size_t kMaxHiveBytes = size_t{16} << 20;
// The limits Windows puts on names and nesting; they also bound recursion in this module.
constexpr size_t kMaxKeyNameBytes = 255;
constexpr size_t kMaxValueNameBytes = 16383;
constexpr size_t kMaxDepth = 512;
// A file under the size limit can still name millions of keys (a section line opens up to 512
// of them). A hive whose tree would take about this much memory is refused like a damaged one.
constexpr size_t kMaxTreeBytes = size_t{128} << 20;
// What one key or one value costs in memory beyond its name and data, roughly.
constexpr size_t kKeyCost = 384;
constexpr size_t kValueCost = 160;

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

struct Value {
    std::string name; // empty: the key's default value, written "@"
    uint32_t type = 0;
    std::vector<uint8_t> data;
};
inline bool operator==(const Value& a, const Value& b) {
    return same_fields<3>(a, b);
}

// One key: its name as first spelled, its values and subkeys in the order they came.
// Lookups ignore ASCII case, as the registry does.
class Key {
  public:
    explicit Key(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    const std::vector<std::unique_ptr<Key>>& children() const { return children_; }
    const std::vector<Value>& values() const { return values_; }

    Key* find_child(std::string_view name) const;
    // The existing child of that name, or a new one appended; `created` says which.
    Key* add_child(std::string_view name, bool* created = nullptr);

    const Value* find_value(std::string_view name) const;
    // Replaces the data and type of an existing value (keeping its name's spelling and its
    // place) or appends a new one. Returns false when nothing changed.
    bool set_value(std::string_view name, uint32_t type, std::vector<uint8_t> data);
    bool remove_value(std::string_view name);

  private:
    std::string name_;
    std::vector<std::unique_ptr<Key>> children_;
    std::unordered_map<std::string, size_t> child_index_; // folded name -> position
    std::vector<Value> values_;
    std::unordered_map<std::string, size_t> value_index_;
};

// The whole file: the root's children are the predefined keys named in its sections
// (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, ...).
struct Tree {
    Key root{std::string()};
};

// Lower-cases ASCII letters; the registry's notion of the same name.
std::string fold(std::string_view name);

// True when a name is acceptable as one key name or value name in a hive.
bool valid_key_name(std::string_view name);
bool valid_value_name(std::string_view name);

// How a hive file stores its text: UTF-8 (a byte-order mark, if any, stays part of the text)
// or UTF-16LE behind its byte-order mark, as regedit exports.
enum class Encoding { Utf8, Utf16Le };

// A file's bytes as UTF-8 text. UTF-16LE is recognised by its byte-order mark; an unpaired
// surrogate is carried as its own three-byte sequence, so that encode gives back the exact
// bytes. False for UTF-16 of an odd length.
bool decode(std::string_view bytes, std::string& text, Encoding& encoding);
// Text back into a file's bytes: encode(decode(b)) == b for every b decode accepts. False
// when the text has no form in that encoding (bytes that are not UTF-8, for UTF-16LE).
bool encode(std::string_view text, Encoding encoding, std::string& bytes);

// Where the parser found each value and section in the text, so that a save can rewrite only
// what changed. Keys are those of the tree the text was parsed into.
struct SourceMap {
    enum class Form { String, Dword, Hex };
    struct ValueText {
        Form form;
        size_t line_begin;    // the start of its first line
        size_t data_begin;    // its data, after '=' and spaces
        size_t payload_begin; // after "dword:" or "hex(...):"; data_begin for a string
        size_t data_end;      // the end of the data, on its last line
        size_t line_end;      // past its last line's line end
    };
    // Each value's definitions in file order, by folded name; the last one counts.
    std::unordered_map<const Key*, std::unordered_map<std::string, std::vector<ValueText>>> values;
    // Where a new value of a key goes: past the last line of its last section.
    std::unordered_map<const Key*, size_t> key_end;
    std::string eol = "\n"; // the line end the file uses, from its first line
};

// Reads a hive's text. On failure returns false, leaves `out` unspecified and, when `error`
// is given, says what is wrong and on which line. `map`, when given, is filled for `out`.
bool parse(std::string_view text, Tree& out, std::string* error = nullptr,
           SourceMap* map = nullptr);

// Rewrites `text`, which parsed as `before` with `map`, so that it reads as `after`: the lines
// of changed values get their new data in the form they had, removed values lose their lines,
// new values go at the end of their key's last section and new keys at the end of the file,
// in the file's own line ends. Every other byte stays. False when the result would exceed
// `limit` or would not read back as `after`.
bool edit(std::string_view text, const SourceMap& map, const Tree& before, const Tree& after,
          std::string& out, size_t limit = kMaxHiveBytes);

// Writes a tree in the one form this module writes: LF line ends, a blank line after each
// section, hex data wrapped at 80 columns as regedit wraps it. Fails (returns false) when the
// text would exceed `limit` bytes.
bool serialise(const Tree& tree, std::string& out, size_t limit = kMaxHiveBytes);

// The key at the end of a path of names below `from`, or nullptr.
Key* find_path(const Key& from, const std::vector<std::string>& path);

// Same keys, values, types and bytes, in the same order; names compared exactly.
bool equal(const Key& a, const Key& b);

} // namespace posix::hive
