// Parsing and writing the regedit export format, and the key tree they work on.
#include "advapi32/hive.h"

#include <algorithm>
#include <cstdio>

#include "common/hex.h"

namespace posix::hive {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_space(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// 1 to `max_digits` hex digits and nothing else.
bool parse_hex_number(std::string_view s, size_t max_digits, uint32_t& out) {
    if (s.empty() || s.size() > max_digits) {
        return false;
    }
    uint32_t v = 0;
    for (char c : s) {
        int d = hex_digit(c);
        if (d < 0) {
            return false;
        }
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    out = v;
    return true;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && fold(s.substr(0, prefix.size())) == prefix;
}

bool known_root(std::string_view name) {
    static const char* const roots[] = {"hkey_local_machine", "hkey_current_user",
                                        "hkey_classes_root", "hkey_users", "hkey_current_config"};
    std::string f = fold(name);
    for (const char* r : roots) {
        if (f == r) {
            return true;
        }
    }
    return false;
}

// The file's lines, without their line ends (LF or CRLF).
class Lines {
  public:
    explicit Lines(std::string_view text) : text_(text) {}
    bool next(std::string_view& line) {
        if (pos_ >= text_.size()) {
            return false;
        }
        size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) {
            end = text_.size();
        }
        begin_ = pos_;
        line = text_.substr(pos_, end - pos_);
        pos_ = std::min(end + 1, text_.size());
        crlf_ = !line.empty() && line.back() == '\r';
        if (crlf_) {
            line.remove_suffix(1);
        }
        ++number_;
        return true;
    }
    size_t number() const { return number_; }
    // Where the latest line starts, and where the next one does (past its line end).
    size_t line_begin() const { return begin_; }
    size_t line_end() const { return pos_; }
    bool crlf() const { return crlf_; }

  private:
    std::string_view text_;
    size_t pos_ = 0;
    size_t begin_ = 0;
    size_t number_ = 0;
    bool crlf_ = false;
};

// A quoted name or string starting at s[0] == '"', with the escapes \\ and \". Sets `rest` to
// what follows the closing quote.
bool parse_quoted(std::string_view s, std::string& out, std::string_view& rest) {
    out.clear();
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            rest = s.substr(i + 1);
            return true;
        }
        if (c == '\\') {
            if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) {
                return false;
            }
            c = s[++i];
        }
        out.push_back(c);
    }
    return false; // no closing quote
}

bool parse_hex_bytes(std::string_view s, std::vector<uint8_t>& out) {
    out.clear();
    s = trim(s);
    if (s.empty()) {
        return true;
    }
    while (true) {
        size_t comma = s.find(',');
        std::string_view tok = trim(s.substr(0, comma));
        uint32_t b = 0;
        if (!parse_hex_number(tok, 2, b)) {
            return false;
        }
        out.push_back(static_cast<uint8_t>(b));
        if (comma == std::string_view::npos) {
            return true;
        }
        s.remove_prefix(comma + 1);
    }
}

struct Parser {
    Lines lines;
    Tree& tree;
    std::string* error;
    SourceMap* map;
    std::string_view text;
    size_t cost = 0; // estimated memory of the tree so far

    size_t offset(std::string_view part) const {
        return static_cast<size_t>(part.data() - text.data());
    }

    bool charge(size_t bytes) {
        cost += bytes;
        return cost <= kMaxTreeBytes;
    }

    bool fail(const char* what) {
        if (error) {
            // Before the first line (an empty file) there is no line to name.
            *error = lines.number() > 0 ? "line " + std::to_string(lines.number()) + ": " + what
                                        : std::string(what);
        }
        return false;
    }

    bool section(std::string_view line, Key*& current) {
        if (line.size() < 2 || line.back() != ']') {
            return fail("a section ends with ']'");
        }
        std::string_view path = line.substr(1, line.size() - 2);
        Key* key = &tree.root;
        size_t depth = 0;
        while (true) {
            size_t sep = path.find('\\');
            std::string_view name = path.substr(0, sep);
            if (depth == 0 ? !known_root(name) : !valid_key_name(name)) {
                return fail(depth == 0 ? "unknown root key" : "bad key name");
            }
            if (depth > kMaxDepth) {
                return fail("keys nested too deep");
            }
            bool created = false;
            key = key->add_child(name, &created);
            if (created && !charge(kKeyCost + name.size())) {
                return fail("too many keys");
            }
            ++depth;
            if (sep == std::string_view::npos) {
                break;
            }
            path.remove_prefix(sep + 1);
        }
        current = key;
        if (map) {
            map->key_end[key] = lines.line_end();
        }
        return true;
    }

    bool value(std::string_view line, Key* current) {
        if (!current) {
            return fail("a value before any section");
        }
        std::string name;
        std::string_view rest;
        if (line.front() == '@') {
            rest = line.substr(1);
        } else if (!parse_quoted(line, name, rest)) {
            return fail("bad value name");
        }
        if (!valid_value_name(name)) {
            return fail("bad value name");
        }
        rest = trim(rest);
        if (rest.empty() || rest.front() != '=') {
            return fail("'=' expected after the value name");
        }
        rest = trim(rest.substr(1));
        SourceMap::ValueText where{};
        where.line_begin = lines.line_begin();
        where.data_begin = where.payload_begin = offset(rest);
        where.data_end = offset(rest) + rest.size();

        uint32_t type = 0;
        std::vector<uint8_t> data;
        if (!rest.empty() && rest.front() == '"') {
            std::string str;
            std::string_view after;
            if (!parse_quoted(rest, str, after) || !trim(after).empty()) {
                return fail("bad string");
            }
            type = 1; // REG_SZ, stored with its terminating NUL
            data.assign(str.begin(), str.end());
            data.push_back(0);
            where.form = SourceMap::Form::String;
            where.data_end = offset(after);
        } else if (starts_with_nocase(rest, "dword:")) {
            uint32_t v = 0;
            if (!parse_hex_number(rest.substr(6), 8, v)) {
                return fail("bad dword");
            }
            type = 4; // REG_DWORD, little-endian
            data = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                    static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
            where.form = SourceMap::Form::Dword;
            where.payload_begin += 6;
        } else if (starts_with_nocase(rest, "hex")) {
            rest.remove_prefix(3);
            type = 3; // plain "hex:" is REG_BINARY
            if (!rest.empty() && rest.front() == '(') {
                size_t close = rest.find(')');
                if (close == std::string_view::npos ||
                    !parse_hex_number(rest.substr(1, close - 1), 8, type)) {
                    return fail("bad hex type");
                }
                rest.remove_prefix(close + 1);
            }
            if (rest.empty() || rest.front() != ':') {
                return fail("':' expected after hex");
            }
            rest.remove_prefix(1);
            where.form = SourceMap::Form::Hex;
            where.payload_begin = offset(rest);
            // Long data go on over lines that end in a backslash.
            std::string joined;
            std::string_view part = trim(rest);
            while (!part.empty() && part.back() == '\\') {
                joined.append(part.substr(0, part.size() - 1));
                std::string_view more;
                if (!lines.next(more)) {
                    return fail("hex data continued past the end");
                }
                part = trim(more);
            }
            joined.append(part);
            if (!parse_hex_bytes(joined, data)) {
                return fail("bad hex data");
            }
            where.data_end = std::max(where.payload_begin, offset(part) + part.size());
        } else {
            return fail("unknown kind of value");
        }
        if (!charge(kValueCost + name.size() + data.size())) {
            return fail("too many values");
        }
        if (map) {
            where.line_end = lines.line_end();
            map->values[current][fold(name)].push_back(where);
            map->key_end[current] = where.line_end;
        }
        current->set_value(name, type, std::move(data));
        return true;
    }

    bool run(std::string_view text) {
        if (text.size() > kMaxHiveBytes) {
            return fail("hive too large");
        }
        std::string_view line;
        if (!lines.next(line)) {
            return fail("empty file");
        }
        if (map) {
            map->eol = lines.crlf() ? "\r\n" : "\n";
        }
        if (line.substr(0, 3) == "\xEF\xBB\xBF") { // a UTF-8 byte order mark an editor added
            line.remove_prefix(3);
        }
        if (trim(line) != kHeader) {
            return fail("not a registry file");
        }
        Key* current = nullptr;
        while (lines.next(line)) {
            line = trim(line);
            if (line.empty() || line.front() == ';') {
                continue;
            }
            bool ok = line.front() == '['                            ? section(line, current)
                      : (line.front() == '"' || line.front() == '@') ? value(line, current)
                                                                     : fail("unexpected line");
            if (!ok) {
                return false;
            }
        }
        return true;
    }
};

// Output that refuses to grow past its limit.
class Out {
  public:
    Out(std::string& s, size_t limit) : s_(s), limit_(limit) {}
    void put(std::string_view t) {
        if (ok_ && s_.size() + t.size() > limit_) {
            ok_ = false;
        }
        if (ok_) {
            s_.append(t);
        }
    }
    void put(char c) { put(std::string_view(&c, 1)); }
    size_t column() const {
        size_t nl = s_.rfind('\n');
        return nl == std::string::npos ? s_.size() : s_.size() - nl - 1;
    }
    bool ok() const { return ok_; }

  private:
    std::string& s_;
    size_t limit_;
    bool ok_ = true;
};

void put_quoted(Out& out, std::string_view s) {
    out.put('"');
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' || s[i] == '"') {
            out.put(s.substr(start, i - start));
            out.put('\\');
            start = i;
        }
    }
    out.put(s.substr(start));
    out.put('"');
}

// A REG_SZ that the quoted form carries exactly: one terminating NUL, no other NUL, no line end.
bool plain_string(const std::vector<uint8_t>& d) {
    if (d.empty() || d.back() != 0) {
        return false;
    }
    for (size_t i = 0; i + 1 < d.size(); ++i) {
        if (d[i] == 0 || d[i] == '\n' || d[i] == '\r') {
            return false;
        }
    }
    return true;
}

// Hex bytes as regedit wraps them: lines of at most 80 columns, continuations indented by
// two. `col` is the column the first byte starts at.
void put_hex_bytes(Out& out, const std::vector<uint8_t>& data, size_t col) {
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < data.size() && out.ok(); ++i) {
        char pair[3] = {digits[data[i] >> 4], digits[data[i] & 15], ','};
        bool last = i + 1 == data.size();
        out.put(std::string_view(pair, last ? 2 : 3));
        col += 3;
        if (!last && col >= 77) {
            out.put("\\\n  ");
            col = 2;
        }
    }
}

uint32_t dword_of(const std::vector<uint8_t>& d) {
    return d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<uint32_t>(d[3]) << 24);
}

// What follows the '=' of a value line, in the form this module writes.
void put_data(Out& out, const Value& v) {
    if (v.type == 1 && plain_string(v.data)) {
        put_quoted(
            out, std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1));
    } else if (v.type == 4 && v.data.size() == 4) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", dword_of(v.data));
        out.put(buf);
    } else {
        char buf[24];
        if (v.type == 3) {
            std::snprintf(buf, sizeof buf, "hex:");
        } else {
            std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
        }
        out.put(buf);
        put_hex_bytes(out, v.data, out.column());
    }
}

void put_value(Out& out, const Value& v) {
    if (v.name.empty()) {
        out.put('@');
    } else {
        put_quoted(out, v.name);
    }
    out.put('=');
    put_data(out, v);
    out.put('\n');
}

void put_section(Out& out, const std::string& path, const Key& key) {
    out.put('[');
    out.put(path);
    out.put("]\n");
    for (const Value& v : key.values()) {
        put_value(out, v);
    }
    out.put('\n');
}

} // namespace

std::string fold(std::string_view name) {
    std::string f(name);
    for (char& c : f) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return f;
}

static bool clean_name(std::string_view name) {
    for (char c : name) {
        if (c == '\0' || c == '\n' || c == '\r') {
            return false;
        }
    }
    return true;
}

bool valid_key_name(std::string_view name) {
    return !name.empty() && name.size() <= kMaxKeyNameBytes &&
           name.find('\\') == std::string_view::npos && clean_name(name);
}

bool valid_value_name(std::string_view name) {
    return name.size() <= kMaxValueNameBytes && clean_name(name);
}

Key* Key::find_child(std::string_view name) const {
    auto it = child_index_.find(fold(name));
    return it == child_index_.end() ? nullptr : children_[it->second].get();
}

Key* Key::add_child(std::string_view name, bool* created) {
    std::string f = fold(name);
    auto it = child_index_.find(f);
    if (created) {
        *created = it == child_index_.end();
    }
    if (it != child_index_.end()) {
        return children_[it->second].get();
    }
    child_index_.emplace(std::move(f), children_.size());
    children_.push_back(std::make_unique<Key>(std::string(name)));
    return children_.back().get();
}

const Value* Key::find_value(std::string_view name) const {
    auto it = value_index_.find(fold(name));
    return it == value_index_.end() ? nullptr : &values_[it->second];
}

bool Key::set_value(std::string_view name, uint32_t type, std::vector<uint8_t> data) {
    std::string f = fold(name);
    auto it = value_index_.find(f);
    if (it != value_index_.end()) {
        Value& v = values_[it->second];
        if (v.type == type && v.data == data) {
            return false;
        }
        v.type = type;
        v.data = std::move(data);
        return true;
    }
    value_index_.emplace(std::move(f), values_.size());
    values_.push_back(Value{std::string(name), type, std::move(data)});
    return true;
}

bool Key::remove_value(std::string_view name) {
    auto it = value_index_.find(fold(name));
    if (it == value_index_.end()) {
        return false;
    }
    values_.erase(values_.begin() + static_cast<ptrdiff_t>(it->second));
    value_index_.clear();
    for (size_t i = 0; i < values_.size(); ++i) {
        value_index_.emplace(fold(values_[i].name), i);
    }
    return true;
}

bool parse(std::string_view text, Tree& out, std::string* error, SourceMap* map) {
    out = Tree();
    if (map) {
        *map = SourceMap();
    }
    Parser p{Lines(text), out, error, map, text};
    return p.run(text);
}

bool serialise(const Tree& tree, std::string& text, size_t limit) {
    text.clear();
    Out out(text, limit);
    out.put(kHeader);
    out.put("\n\n");
    // Depth first, parents before children, without recursion.
    struct Frame {
        const Key* key;
        size_t next_child;
        size_t path_len;
    };
    std::string path;
    for (const auto& root : tree.root.children()) {
        path = root->name();
        // A predefined key needs its own section only when nothing below it implies it.
        if (!root->values().empty() || root->children().empty()) {
            put_section(out, path, *root);
        }
        std::vector<Frame> stack{{root.get(), 0, path.size()}};
        while (!stack.empty() && out.ok()) {
            Frame& f = stack.back();
            if (f.next_child == f.key->children().size()) {
                stack.pop_back();
                continue;
            }
            const Key* child = f.key->children()[f.next_child++].get();
            path.resize(f.path_len);
            path += '\\';
            path += child->name();
            put_section(out, path, *child);
            stack.push_back(Frame{child, 0, path.size()});
        }
    }
    return out.ok();
}

Key* find_path(const Key& from, const std::vector<std::string>& path) {
    const Key* k = &from;
    for (const std::string& name : path) {
        k = k->find_child(name);
        if (!k) {
            return nullptr;
        }
    }
    return const_cast<Key*>(k);
}

bool equal(const Key& a, const Key& b) {
    if (a.name() != b.name() || a.values().size() != b.values().size() ||
        a.children().size() != b.children().size()) {
        return false;
    }
    for (size_t i = 0; i < a.values().size(); ++i) {
        if (!(a.values()[i] == b.values()[i])) {
            return false;
        }
    }
    for (size_t i = 0; i < a.children().size(); ++i) {
        if (!equal(*a.children()[i], *b.children()[i])) {
            return false;
        }
    }
    return true;
}

namespace {

// One change to the text: [begin, end) becomes `text`. Insertions at one place keep the order
// they were made in.
struct Splice {
    size_t begin, end;
    std::string text;
    size_t order;
};

std::string with_eol(std::string s, const std::string& eol) {
    if (eol == "\n") {
        return s;
    }
    std::string out;
    for (char c : s) {
        if (c == '\n') {
            out += eol;
        } else {
            out += c;
        }
    }
    return out;
}

std::string section_text(const std::string& path, const Key& key) {
    std::string s;
    Out out(s, kMaxHiveBytes);
    put_section(out, path, key);
    return out.ok() ? s : std::string();
}

std::string value_text(const Value& v) {
    std::string s;
    Out out(s, kMaxHiveBytes);
    put_value(out, v);
    return out.ok() ? s : std::string();
}

bool has_upper_hex(std::string_view s) {
    bool upper = false;
    for (char c : s) {
        if (c >= 'a' && c <= 'f') {
            return false;
        }
        upper = upper || (c >= 'A' && c <= 'F');
    }
    return upper;
}

// The new data of a changed value, for [begin, end) of its line: in the form and case the
// line had when the new data fit that form, else in this module's own form.
void replace_data(std::string_view text, const SourceMap::ValueText& at, uint32_t old_type,
                  const Value& now, const std::string& eol, std::vector<Splice>& splices) {
    using Form = SourceMap::Form;
    std::string payload;
    Out out(payload, kMaxHiveBytes);
    size_t begin = at.payload_begin;
    const size_t line_start = text.rfind('\n', at.payload_begin == 0 ? 0 : at.payload_begin - 1);
    const size_t col =
        at.payload_begin - (line_start == std::string_view::npos ? 0 : line_start + 1);
    if (at.form == Form::Dword && now.type == 4 && now.data.size() == 4) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08x", dword_of(now.data));
        out.put(buf);
    } else if (at.form == Form::Hex && now.type == old_type) {
        put_hex_bytes(out, now.data, col);
    } else if (at.form == Form::String && now.type == 1 && plain_string(now.data)) {
        put_data(out, now);
    } else {
        begin = at.data_begin;
        put_data(out, now);
    }
    if (at.form != Form::String && begin == at.payload_begin &&
        has_upper_hex(text.substr(at.payload_begin, at.data_end - at.payload_begin))) {
        for (char& c : payload) {
            if (c >= 'a' && c <= 'f') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
    }
    splices.push_back(Splice{begin, at.data_end, with_eol(payload, eol), splices.size()});
}

struct Editor {
    std::string_view text;
    const SourceMap& map;
    std::vector<Splice> splices;
    std::string appended; // new sections, at the end of the file

    const std::vector<SourceMap::ValueText>* spans(const Key* key, const std::string& name) const {
        auto k = map.values.find(key);
        if (k == map.values.end()) {
            return nullptr;
        }
        auto v = k->second.find(fold(name));
        return v == k->second.end() || v->second.empty() ? nullptr : &v->second;
    }

    void insert(size_t at, std::string s) {
        if (at > 0 && text[at - 1] != '\n') {
            // The file's last line had no line end, or only the CR of one.
            s = (text[at - 1] == '\r' ? "\n" : map.eol) + s;
        }
        splices.push_back(Splice{at, at, std::move(s), splices.size()});
    }

    // A whole subtree that the file does not have yet, parents first.
    void append_tree(const std::string& path, const Key& key, bool root) {
        if (!root || !key.values().empty() || key.children().empty()) {
            appended += with_eol(section_text(path, key), map.eol);
        }
        for (const auto& child : key.children()) {
            append_tree(path + "\\" + child->name(), *child, false);
        }
    }

    void key(const Key& was, const Key& now, const std::string& path) {
        for (const Value& v : was.values()) {
            if (!now.find_value(v.name)) {
                if (const auto* at = spans(&was, v.name)) {
                    for (const auto& t : *at) { // every definition, or an earlier one would show
                        splices.push_back(Splice{t.line_begin, t.line_end, "", splices.size()});
                    }
                }
            }
        }
        Key added(now.name());
        for (const Value& v : now.values()) {
            const Value* old = was.find_value(v.name);
            if (!old) {
                added.set_value(v.name, v.type, v.data);
            } else if (old->type != v.type || old->data != v.data) {
                if (const auto* at = spans(&was, v.name)) {
                    replace_data(text, at->back(), old->type, v, map.eol, splices);
                }
            }
        }
        if (!added.values().empty()) {
            auto end = map.key_end.find(&was);
            if (end != map.key_end.end()) {
                std::string lines;
                for (const Value& v : added.values()) {
                    lines += with_eol(value_text(v), map.eol);
                }
                insert(end->second, lines);
            } else { // a key the file only implies: it gets a section of its own
                appended += with_eol(section_text(path, added), map.eol);
            }
        }
        for (const auto& child : now.children()) {
            const std::string sub = path.empty() ? child->name() : path + "\\" + child->name();
            if (const Key* old = was.find_child(child->name())) {
                key(*old, *child, sub);
            } else {
                append_tree(sub, *child, path.empty());
            }
        }
    }
};

bool ends_with(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

} // namespace

bool edit(std::string_view text, const SourceMap& map, const Tree& before, const Tree& after,
          std::string& out, size_t limit) {
    Editor e{text, map, {}, {}};
    e.key(before.root, after.root, "");
    std::sort(e.splices.begin(), e.splices.end(), [](const Splice& a, const Splice& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.order < b.order;
    });
    out.clear();
    size_t pos = 0;
    for (const Splice& s : e.splices) {
        if (s.begin < pos) {
            return false; // overlapping changes: cannot happen for one parse
        }
        out.append(text.substr(pos, s.begin - pos));
        out.append(s.text);
        pos = s.end;
    }
    out.append(text.substr(pos));
    if (!e.appended.empty()) {
        // New sections come after a blank line, as every section does.
        if (!out.empty() && out.back() != '\n') {
            out += out.back() == '\r' ? "\n" : map.eol;
        }
        if (!ends_with(out, "\n\n") && !ends_with(out, "\n\r\n")) {
            out += map.eol;
        }
        out += e.appended;
    }
    if (out.size() > limit) {
        return false;
    }
    Tree check;
    return parse(out, check) && equal(check.root, after.root);
}

bool decode(std::string_view bytes, std::string& text, Encoding& encoding) {
    text.clear();
    if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE') {
        encoding = Encoding::Utf8;
        text.assign(bytes);
        return true;
    }
    encoding = Encoding::Utf16Le;
    if (bytes.size() % 2) {
        return false;
    }
    auto unit = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
    };
    text.reserve(bytes.size());
    for (size_t i = 2; i < bytes.size(); i += 2) {
        uint32_t c = unit(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) { // an unpaired surrogate too
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}

bool encode(std::string_view text, Encoding encoding, std::string& bytes) {
    if (encoding == Encoding::Utf8) {
        bytes.assign(text);
        return true;
    }
    bytes = "\xFF\xFE";
    auto put = [&](uint32_t u) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    };
    // The sequences decode makes, and only those: anything else has no UTF-16 form.
    for (size_t i = 0; i < text.size();) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        const size_t n = b < 0x80   ? 1
                         : b < 0xC2 ? 0
                         : b < 0xE0 ? 2
                         : b < 0xF0 ? 3
                         : b < 0xF5 ? 4
                                    : 0;
        if (n == 0 || i + n > text.size()) {
            return false;
        }
        uint32_t c = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const uint8_t t = static_cast<uint8_t>(text[i + k]);
            if ((t & 0xC0) != 0x80) {
                return false;
            }
            c = (c << 6) | (t & 0x3F);
        }
        if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF))) {
            return false; // overlong, or past Unicode
        }
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
        i += n;
    }
    return true;
}

} // namespace posix::hive
