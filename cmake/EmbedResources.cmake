# Script mode: turns a compiled .res (RES) into a C++ source (OUT) that registers its bytes with
# platform/posix at start-up. The array keeps a well-known name (SYMBOL_data) and lives in its
# own section, so that a tool can find the resources inside a built executable.
include(${CMAKE_CURRENT_LIST_DIR}/HexArray.cmake)
bonkaboo_hex_array("${RES}" _bytes _size)
file(WRITE "${OUT}.tmp"
"// Generated from ${SOURCE} by the build: the compiled resources, handed to the platform at start.
#include <cstddef>

#include \"kernel32/resource.h\"

extern \"C\" {
extern const unsigned char ${SYMBOL}_data[${_size}];
// Aligned as a .res on disk, so that the records' DWORD alignment holds in memory too.
alignas(4) __attribute__((used, section(\"bonkaboo_res\"))) const unsigned char
    ${SYMBOL}_data[${_size}] = {
    ${_bytes}
};
}

namespace {
struct Registrar {
    Registrar() { posix::register_resources(${SYMBOL}_data, sizeof ${SYMBOL}_data); }
} g_registrar;
} // namespace
")
# Only a changed file triggers a rebuild of what depends on it.
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
