// Prints the version block of a compiled .res, of our POSIX executables or of a Windows .exe.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kernel32/resource.h"
#include "kernel32/version.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint16_t rd16(const Bytes& b, size_t at) {
    return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] | (b[at + 1] << 8)) : 0;
}
uint32_t rd32(const Bytes& b, size_t at) {
    return at + 4 <= b.size() ? rd16(b, at) | (static_cast<uint32_t>(rd16(b, at + 2)) << 16) : 0;
}
uint64_t rd64(const Bytes& b, size_t at) {
    return rd32(b, at) | (static_cast<uint64_t>(rd32(b, at + 4)) << 32);
}

bool in_file(const Bytes& b, uint64_t at, uint64_t size) {
    return at <= b.size() && size <= b.size() - at;
}

// The .res the build embedded in one of our ELF executables, in its own section.
bool res_in_elf(const Bytes& b, Bytes* res) {
    if (b.size() < 64 || b[4] != 2 /* 64-bit */ || b[5] != 1 /* little-endian */) {
        return false;
    }
    uint64_t shoff = rd64(b, 0x28);
    uint16_t shentsize = rd16(b, 0x3A), shnum = rd16(b, 0x3C), shstrndx = rd16(b, 0x3E);
    if (shentsize < 64 || shstrndx >= shnum || !in_file(b, shoff, uint64_t{shnum} * shentsize)) {
        return false;
    }
    auto section = [&](unsigned i) { return shoff + uint64_t{i} * shentsize; };
    uint64_t names = rd64(b, section(shstrndx) + 0x18);
    uint64_t names_size = rd64(b, section(shstrndx) + 0x20);
    if (!in_file(b, names, names_size)) {
        return false;
    }
    static const char kName[] = "bonkaboo_res";
    for (unsigned i = 0; i < shnum; ++i) {
        uint32_t name = rd32(b, section(i));
        uint64_t off = rd64(b, section(i) + 0x18), size = rd64(b, section(i) + 0x20);
        if (name + sizeof kName <= names_size &&
            std::memcmp(&b[names + name], kName, sizeof kName) == 0 && in_file(b, off, size)) {
            res->assign(b.begin() + off, b.begin() + off + size);
            return true;
        }
    }
    return false;
}

// The version resource of a Windows executable: the resource directory of its PE image,
// type 16, first name, first language.
bool version_in_pe(const Bytes& b, Bytes* version) {
    uint32_t pe = rd32(b, 0x3C);
    if (rd32(b, pe) != 0x00004550 /* "PE\0\0" */) {
        return false;
    }
    uint16_t sections = rd16(b, pe + 6), optional_size = rd16(b, pe + 20);
    size_t optional = pe + 24;
    uint16_t magic = rd16(b, optional);
    size_t directories = optional + (magic == 0x20B ? 112 : 96);
    uint32_t rsrc_rva = rd32(b, directories + 2 * 8); // the resource table
    size_t table = optional + optional_size;
    auto to_file = [&](uint32_t rva, uint64_t* off) {
        for (unsigned i = 0; i < sections; ++i) {
            size_t s = table + 40 * i;
            uint32_t va = rd32(b, s + 12), raw_size = rd32(b, s + 16), raw = rd32(b, s + 20);
            if (rva >= va && rva - va < raw_size) {
                *off = uint64_t{raw} + (rva - va);
                return true;
            }
        }
        return false;
    };
    uint64_t root = 0;
    if (rsrc_rva == 0 || !to_file(rsrc_rva, &root)) {
        return false;
    }
    // One level of IMAGE_RESOURCE_DIRECTORY: the entry with `id`, or the first when id < 0.
    auto descend = [&](uint64_t dir, int id, uint32_t* target) {
        uint16_t named = rd16(b, dir + 12), ids = rd16(b, dir + 14);
        for (unsigned i = 0; i < unsigned{named} + ids; ++i) {
            uint64_t e = dir + 16 + 8 * uint64_t{i};
            uint32_t name = rd32(b, e);
            if (id < 0 || (!(name & 0x80000000u) && name == static_cast<uint32_t>(id))) {
                *target = rd32(b, e + 4);
                return true;
            }
        }
        return false;
    };
    uint32_t t = 0, n = 0, l = 0;
    if (!descend(root, 16, &t) || !(t & 0x80000000u) || !descend(root + (t & 0x7FFFFFFF), -1, &n) ||
        !(n & 0x80000000u) || !descend(root + (n & 0x7FFFFFFF), -1, &l) || (l & 0x80000000u)) {
        return false;
    }
    uint64_t data = 0, entry = root + l;
    uint32_t size = rd32(b, entry + 4);
    if (!to_file(rd32(b, entry), &data) || !in_file(b, data, size)) {
        return false;
    }
    version->assign(b.begin() + data, b.begin() + data + size);
    return true;
}

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: print-version FILE (.res, or an executable)\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || file.empty()) {
        std::fprintf(stderr, "print-version: cannot read %s\n", argv[1]);
        return 1;
    }
    Bytes version;
    Bytes res;
    if (file.size() >= 4 && std::memcmp(file.data(),
                                        "\x7f"
                                        "ELF",
                                        4) == 0) {
        if (!res_in_elf(file, &res)) {
            std::fprintf(stderr, "print-version: %s carries no resources\n", argv[1]);
            return 1;
        }
    } else if (file.size() >= 2 && file[0] == 'M' && file[1] == 'Z') {
        if (!version_in_pe(file, &version)) {
            std::fprintf(stderr, "print-version: %s has no version resource\n", argv[1]);
            return 1;
        }
    } else {
        res = file;
    }
    if (version.empty()) {
        std::vector<posix::ResourceEntry> entries;
        if (!posix::parse_res(res.data(), res.size(), &entries)) {
            std::fprintf(stderr, "print-version: %s is not a readable .res\n", argv[1]);
            return 1;
        }
        DWORD error = 0;
        const posix::ResourceEntry* e =
            posix::find_resource_entry(entries, RT_VERSION, MAKEINTRESOURCE(1), &error);
        if (!e) {
            std::fprintf(stderr, "print-version: %s has no version resource\n", argv[1]);
            return 1;
        }
        version.assign(e->data, e->data + e->size);
    }
    posix::VersionInfo info;
    if (!posix::parse_version_info(version.data(), version.size(), &info)) {
        std::fprintf(stderr, "print-version: the version resource of %s is damaged\n", argv[1]);
        return 1;
    }
    if (info.has_fixed) {
        const posix::FixedVersion& f = info.fixed;
        std::printf("FILEVERSION %s\n",
                    posix::version_string(f.file_version_ms, f.file_version_ls).c_str());
        std::printf("PRODUCTVERSION %s\n",
                    posix::version_string(f.product_version_ms, f.product_version_ls).c_str());
        std::printf("FILEFLAGSMASK %s\nFILEFLAGS %s\nFILEOS %s\nFILETYPE %s\nFILESUBTYPE %s\n",
                    hex(f.file_flags_mask).c_str(), hex(f.file_flags).c_str(),
                    hex(f.file_os).c_str(), hex(f.file_type).c_str(), hex(f.file_subtype).c_str());
    }
    for (const posix::VersionStrings& table : info.string_tables) {
        std::printf("StringFileInfo %s\n", table.key.c_str());
        for (const auto& kv : table.values) {
            std::printf("  %s = \"%s\"\n", kv.first.c_str(), kv.second.c_str());
        }
    }
    for (const auto& t : info.translations) {
        std::printf("Translation 0x%04x %u\n", t.first, t.second);
    }
    return 0;
}
