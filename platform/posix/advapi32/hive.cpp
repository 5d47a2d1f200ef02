// Parsing and writing the regedit export format, and the key tree they work on.
#include "advapi32/hive.h"

#include <cstdio>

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

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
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
        line = text_.substr(pos_, end - pos_);
        pos_ = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        ++number_;
        return true;
    }
    size_t number() const { return number_; }

  private:
    std::string_view text_;
    size_t pos_ = 0;
    size_t number_ = 0;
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
    size_t cost = 0; // estimated memory of the tree so far

    bool charge(size_t bytes) {
        cost += bytes;
        return cost <= kMaxTreeBytes;
    }

    bool fail(const char* what) {
        if (error) {
            *error = "line " + std::to_string(lines.number()) + ": " + what;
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

        uint32_t type = 0;
        std::vector<uint8_t> data;
        if (!rest.empty() && rest.front() == '"') {
            std::string text;
            std::string_view after;
            if (!parse_quoted(rest, text, after) || !trim(after).empty()) {
                return fail("bad string");
            }
            type = 1; // REG_SZ, stored with its terminating NUL
            data.assign(text.begin(), text.end());
            data.push_back(0);
        } else if (starts_with_nocase(rest, "dword:")) {
            uint32_t v = 0;
            if (!parse_hex_number(rest.substr(6), 8, v)) {
                return fail("bad dword");
            }
            type = 4; // REG_DWORD, little-endian
            data = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                    static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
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
        } else {
            return fail("unknown kind of value");
        }
        if (!charge(kValueCost + name.size() + data.size())) {
            return fail("too many values");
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

void put_value(Out& out, const Value& v) {
    static const char digits[] = "0123456789abcdef";
    if (v.name.empty()) {
        out.put('@');
    } else {
        put_quoted(out, v.name);
    }
    out.put('=');
    if (v.type == 1 && plain_string(v.data)) {
        put_quoted(
            out, std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1));
    } else if (v.type == 4 && v.data.size() == 4) {
        uint32_t n = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) |
                     (static_cast<uint32_t>(v.data[3]) << 24);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", n);
        out.put(buf);
    } else {
        char buf[24];
        if (v.type == 3) {
            std::snprintf(buf, sizeof buf, "hex:");
        } else {
            std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
        }
        out.put(buf);
        // As regedit wraps: lines of at most 80 columns, continuations indented by two.
        size_t col = out.column();
        for (size_t i = 0; i < v.data.size() && out.ok(); ++i) {
            char pair[3] = {digits[v.data[i] >> 4], digits[v.data[i] & 15], ','};
            bool last = i + 1 == v.data.size();
            out.put(std::string_view(pair, last ? 2 : 3));
            col += 3;
            if (!last && col >= 77) {
                out.put("\\\n  ");
                col = 2;
            }
        }
    }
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

bool parse(std::string_view text, Tree& out, std::string* error) {
    out = Tree();
    Parser p{Lines(text), out, error};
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
        const Value& x = a.values()[i];
        const Value& y = b.values()[i];
        if (x.name != y.name || x.type != y.type || x.data != y.data) {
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

} // namespace posix::hive
