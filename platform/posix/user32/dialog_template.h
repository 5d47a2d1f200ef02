// Reading dialog templates (DLGTEMPLATE and DLGTEMPLATEEX) as resources and memory hold them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <windows.h>

namespace posix {

// A menu, class or title field: absent, an ordinal, or a string (UTF-16 in the template,
// UTF-8 here).
struct NameOrOrdinal {
    bool present = false;
    bool ordinal = false;
    WORD id = 0;
    std::string text;
};

struct DialogItem {
    DWORD style = 0;
    DWORD exstyle = 0;
    DWORD help_id = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;
    NameOrOrdinal window_class;
    NameOrOrdinal title;
};

struct DialogTemplate {
    bool extended = false;
    DWORD help_id = 0;
    DWORD style = 0;
    DWORD exstyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrdinal menu;
    NameOrOrdinal window_class;
    std::string title;
    bool has_font = false; // DS_SETFONT: the fields below are set
    WORD point_size = 0;
    WORD weight = 0;
    BYTE italic = 0;
    BYTE charset = 0;
    std::string face;
    std::vector<DialogItem> items;
};

// Parses a template of at most `size` bytes (SIZE_MAX when the caller does not know, as with
// CreateDialogIndirectParamA). False when it is cut short or malformed.
bool parse_dialog_template(const void* data, size_t size, DialogTemplate* out);

// Pixels per four horizontal and eight vertical dialog units for a template's font.
SIZE dialog_base_units(const DialogTemplate& t);

} // namespace posix
