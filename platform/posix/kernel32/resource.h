// The executable's compiled resources (.res): how they arrive, how they are found, icon pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace posix {

// How the resources reach this layer without it depending on the program: the build compiles
// the program's resource script to a .res and generates a source file holding its bytes, whose
// static initialiser calls register_resources (see cmake/Resources.cmake). The bytes must stay
// alive for the whole process; a later call replaces the earlier set. Safe to call before any
// other static constructor of this layer has run.
void register_resources(const void* data, size_t size);

struct ResourceBlob {
    const void* data = nullptr;
    size_t size = 0;
};
// The set registered last (empty when none), so that a caller can put it back after a swap.
ResourceBlob registered_resources();

// A type or name of a resource: an ordinal, or a UTF-16 string.
struct ResourceId {
    bool is_ordinal = true;
    uint16_t ordinal = 0;
    std::u16string text;
};

struct ResourceEntry {
    ResourceId type;
    ResourceId name;
    uint16_t language = 0;
    const uint8_t* data = nullptr; // inside the parsed buffer
    uint32_t size = 0;
};

// Reads a 32-bit .res: a sequence of DWORD-aligned records, each a header (data size, header
// size, type, name, data version, memory flags, language, version, characteristics) and its
// data. The leading empty record is skipped. Every length is checked against the buffer; a
// damaged file yields false and no entries at all, never a partial set.
bool parse_res(const void* data, size_t size, std::vector<ResourceEntry>* out);

// True when a Win32-style resource name matches an id: MAKEINTRESOURCE(n), "#n", or a string
// compared without regard to ASCII case.
bool resource_id_matches(const ResourceId& id, LPCSTR name);

// The first entry of the given type and name, or nullptr with *error set to
// ERROR_RESOURCE_TYPE_NOT_FOUND or ERROR_RESOURCE_NAME_NOT_FOUND.
const ResourceEntry* find_resource_entry(const std::vector<ResourceEntry>& entries, LPCSTR type,
                                         LPCSTR name, DWORD* error);

// An icon's picture: width x height pixels, top row first, each 0xAARRGGBB (alpha 0 where the
// icon's mask makes it transparent).
struct IconPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
};

// Decodes one icon image as RT_ICON and .ico files store it: a BITMAPINFOHEADER DIB of 1, 4,
// 8, 24 or 32 bits per pixel, its XOR bitmap twice as tall as the mask that follows it.
// PNG-compressed images and other formats are declined (false).
bool decode_icon_image(const void* data, size_t size, IconPicture* out);

// The picture of a module's icon resource (RT_GROUP_ICON `name`) for a requested size: the
// group's entry of exactly that size with the most colours, else the nearest larger, else the
// largest; the picture keeps the chosen image's own size. The module is the executable
// (GetModuleHandleA(NULL)) or NULL. False when the icon is absent or cannot be decoded.
bool icon_from_resource(HMODULE module, LPCSTR name, int size, IconPicture* out);

// As icon_from_resource, scaled (nearest pixel) to exactly size x size when the chosen image
// has another size: the form the window layer draws with.
bool load_icon_pixels(HMODULE module, LPCSTR name, int size, std::vector<uint32_t>* argb);

} // namespace posix
