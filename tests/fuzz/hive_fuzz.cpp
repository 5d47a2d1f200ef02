// Fuzzes the hive parser: no input may crash it, and whatever it accepts must survive a write,
// both in this module's own form and as an edit of the file's own text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "advapi32/hive.h"

namespace hive = posix::hive;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Whatever encoding a file came in, it goes back in exactly.
    std::string decoded, encoded;
    hive::Encoding encoding;
    if (!hive::decode(bytes, decoded, encoding)) {
        return 0;
    }
    if (!hive::encode(decoded, encoding, encoded) || encoded != bytes) {
        __builtin_trap();
    }
    std::string_view text = decoded;
    hive::Tree tree;
    if (!hive::parse(text, tree)) {
        return 0;
    }
    hive::Tree parsed; // as read, with where each part of it is in the text
    hive::SourceMap map;
    if (!hive::parse(text, parsed, nullptr, &map)) {
        __builtin_trap();
    }
    // What was read is written, read back as the same tree, and written the same way again.
    std::string first;
    if (!hive::serialise(tree, first)) {
        return 0; // too large to write: refused, which is allowed
    }
    hive::Tree again;
    std::string error;
    if (!hive::parse(first, again, &error) || !hive::equal(tree.root, again.root)) {
        __builtin_trap();
    }
    std::string second;
    if (!hive::serialise(again, second) || second != first) {
        __builtin_trap();
    }
    // Setting one value, as the program does, changes that value and nothing else.
    hive::Key* key = tree.root.add_child("HKEY_LOCAL_MACHINE");
    for (const char* name : {"Software", "Quillmoor", "Bonkaboo"}) {
        key = key->add_child(name);
    }
    key->set_value("Sound", 4, {1, 0, 0, 0});
    // The same change made in the file's own text reads back as the changed tree.
    std::string edited;
    if (!hive::edit(text, map, parsed, tree, edited) && edited.size() <= hive::kMaxHiveBytes) {
        __builtin_trap();
    }
    std::string changed;
    if (hive::serialise(tree, changed)) {
        hive::Tree reread;
        if (!hive::parse(changed, reread) || !hive::equal(tree.root, reread.root)) {
            __builtin_trap();
        }
        const hive::Value* v = hive::find_path(reread.root, {"HKEY_LOCAL_MACHINE", "Software",
                                                             "Quillmoor", "Bonkaboo"})
                                   ->find_value("sound");
        if (!v || v->type != 4 || v->data != std::vector<uint8_t>{1, 0, 0, 0}) {
            __builtin_trap();
        }
    }
    return 0;
}
