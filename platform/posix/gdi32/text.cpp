// Fonts matched through fontconfig and drawn with Cairo: metrics, extents, DrawTextA.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include "common/diag.h"
#include "gdi32/gdi.h"

namespace posix {
namespace {

std::string lower(const char* s) {
    std::string out;
    for (; *s; ++s) {
        out += static_cast<char>(*s >= 'A' && *s <= 'Z' ? *s - 'A' + 'a' : *s);
    }
    return out;
}

// Matching a face through fontconfig is slow, so each (face, weight, slant) is matched once
// per process; the faces live as long as the process.
cairo_font_face_t* face_for(const LOGFONTA& lf) {
    // Never destroyed: the faces stay reachable for the whole process.
    static auto* cache = new std::map<std::string, cairo_font_face_t*>;
    std::string name = lf.lfFaceName[0] ? lf.lfFaceName : "Arial";
    std::string key = lower(name.c_str()) + "/" + std::to_string(lf.lfWeight >= 600) + "/" +
                      std::to_string(lf.lfItalic != 0);
    auto it = cache->find(key);
    if (it != cache->end()) {
        return it->second;
    }
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, lf.lfWeight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pat, &result);
    FcPatternDestroy(pat);
    cairo_font_face_t* face = nullptr;
    if (match) {
        face = cairo_ft_font_face_create_for_pattern(match);
        FcPatternDestroy(match);
    }
    if (!face) {
        face = cairo_toy_font_face_create("sans-serif", CAIRO_FONT_SLANT_NORMAL,
                                          CAIRO_FONT_WEIGHT_NORMAL);
    }
    (*cache)[key] = face;
    return face;
}

cairo_scaled_font_t* scaled_for(cairo_font_face_t* face, double pixels, bool antialias) {
    cairo_matrix_t size, ctm;
    cairo_matrix_init_scale(&size, pixels, pixels);
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* opts = cairo_font_options_create();
    cairo_font_options_set_antialias(opts, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_SLIGHT);
    cairo_scaled_font_t* sf = cairo_scaled_font_create(face, &size, &ctm, opts);
    cairo_font_options_destroy(opts);
    return sf;
}

// Programs make a new font of the same description for each thing they draw (the banner, on
// every stroke); the recently used scaled fonts are kept, so a new font object finds its
// scaled font, and the runs laid out with it, ready. Returns a reference of the caller's own.
cairo_scaled_font_t* shared_scaled(cairo_font_face_t* face, double pixels, bool antialias) {
    struct Entry {
        cairo_font_face_t* face = nullptr;
        double pixels = 0;
        bool antialias = false;
        cairo_scaled_font_t* scaled = nullptr; // the cache's reference
        unsigned long used = 0;
    };
    static Entry entries[8];
    static unsigned long clock = 0;
    Entry* slot = &entries[0];
    for (Entry& e : entries) {
        if (e.scaled && e.face == face && e.pixels == pixels && e.antialias == antialias) {
            e.used = ++clock;
            return cairo_scaled_font_reference(e.scaled);
        }
        if (e.used < slot->used) {
            slot = &e;
        }
    }
    if (slot->scaled) {
        cairo_scaled_font_destroy(slot->scaled);
    }
    *slot = Entry{face, pixels, antialias, scaled_for(face, pixels, antialias), ++clock};
    return cairo_scaled_font_reference(slot->scaled);
}

// The ANSI code page is taken as Latin-1: each byte is one character.
std::string to_utf8(const char* text, int length) {
    std::string out;
    out.reserve(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

Font* dc_font(DC* dc) {
    return handle_cast<Font>(dc->font, Kind::Font);
}

// A line of text laid out in one scaled font: each glyph with its advance, so that it can be
// placed at any origin exactly where cairo_show_text would put it, and its width as
// cairo_scaled_font_text_extents gives it.
struct Run {
    struct Glyph {
        unsigned long index;
        double dx, dy;
    };
    cairo_scaled_font_t* font = nullptr; // the run's own reference: the pointer stays unique
    std::string text;                    // the caller's bytes
    std::vector<Glyph> glyphs;
    int width = 0;
    unsigned long used = 0;
};

void lay_out(Run* run, cairo_scaled_font_t* sf, const char* text, int length) {
    run->glyphs.clear();
    run->width = 0;
    if (length <= 0) {
        return;
    }
    // Up to the first NUL, as the text calls of cairo read it.
    std::string u = to_utf8(text, length);
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(sf, 0, 0, u.c_str(), -1, &glyphs, &count, nullptr, nullptr,
                                         nullptr) != CAIRO_STATUS_SUCCESS) {
        return;
    }
    cairo_text_extents_t e;
    cairo_scaled_font_glyph_extents(sf, glyphs, count, &e);
    run->width = static_cast<int>(std::lround(e.x_advance));
    for (int i = 0; i < count; ++i) {
        // One glyph at the origin: its extents' advance is exactly its own advance.
        cairo_glyph_t one = {glyphs[i].index, 0, 0};
        cairo_scaled_font_glyph_extents(sf, &one, 1, &e);
        run->glyphs.push_back(Run::Glyph{glyphs[i].index, e.x_advance, e.y_advance});
    }
    cairo_glyph_free(glyphs);
}

// The program measures and draws the same few lines on every stroke: the recently used runs
// are kept, a fixed number of them. Calls use(run) with the line laid out in the font; a line
// too long to be worth keeping is laid out for this call alone. GDI is used from one thread.
template <typename Use> void with_run(Font* f, const char* text, int length, Use use) {
    constexpr size_t kKept = 16;
    constexpr int kLongestKept = 256;   // bytes
    static auto* kept = new Run[kKept]; // never destroyed, like the faces
    static unsigned long clock = 0;
    cairo_scaled_font_t* sf = font_resolve(f);
    if (length <= 0 || length > kLongestKept) {
        Run once;
        lay_out(&once, sf, text, length);
        use(once);
        return;
    }
    Run* slot = &kept[0];
    for (Run* r = kept; r != kept + kKept; ++r) {
        if (r->font == sf && r->text.size() == static_cast<size_t>(length) &&
            std::memcmp(r->text.data(), text, r->text.size()) == 0) {
            r->used = ++clock;
            use(*r);
            return;
        }
        if (r->used < slot->used) {
            slot = r;
        }
    }
    if (slot->font) {
        cairo_scaled_font_destroy(slot->font);
    }
    slot->font = cairo_scaled_font_reference(sf);
    slot->text.assign(text, static_cast<size_t>(length));
    slot->used = ++clock;
    lay_out(slot, sf, text, length);
    use(*slot);
}

void draw_run(DC* dc, Font* f, const LineMetrics& m, const Run& run, int x, int y) {
    cairo_t* cr = dc->cr;
    if (dc->bk_mode == OPAQUE) {
        cairo_set_source_rgb(cr, GetRValue(dc->bk_color) / 255.0, GetGValue(dc->bk_color) / 255.0,
                             GetBValue(dc->bk_color) / 255.0);
        cairo_rectangle(cr, x, y, run.width, m.height);
        cairo_fill(cr);
    }
    if (!run.glyphs.empty()) {
        // Placed as cairo_show_text places them: each glyph's origin is the sum of the advances
        // before it, added one by one from the pen position.
        std::vector<cairo_glyph_t> placed(run.glyphs.size());
        double gx = x, gy = y + m.ascent;
        for (size_t i = 0; i < run.glyphs.size(); ++i) {
            placed[i] = cairo_glyph_t{run.glyphs[i].index, gx, gy};
            gx += run.glyphs[i].dx;
            gy += run.glyphs[i].dy;
        }
        cairo_set_scaled_font(cr, font_resolve(f));
        cairo_set_source_rgb(cr, GetRValue(dc->text_color) / 255.0,
                             GetGValue(dc->text_color) / 255.0, GetBValue(dc->text_color) / 255.0);
        cairo_show_glyphs(cr, placed.data(), static_cast<int>(placed.size()));
        cairo_new_path(cr);
    }
    cairo_surface_flush(dc->surface);
    dc_add_damage(dc, x, y, x + run.width + m.height, y + m.height); // overhang of italics
}

} // namespace

cairo_scaled_font_t* font_resolve(Font* f) {
    if (f->scaled) {
        return f->scaled;
    }
    cairo_font_face_t* face = face_for(f->lf);
    bool aa = f->lf.lfQuality != NONANTIALIASED_QUALITY;
    LONG h = f->lf.lfHeight;
    double pixels;
    if (h < 0) {
        pixels = -h; // the character height: the em square
    } else {
        // A positive height is the cell height, ascent plus descent.
        double cell = h == 0 ? 16 : h;
        cairo_scaled_font_t* probe = shared_scaled(face, 100.0, aa);
        cairo_font_extents_t e;
        cairo_scaled_font_extents(probe, &e);
        cairo_scaled_font_destroy(probe);
        double per100 = e.ascent + e.descent;
        pixels = per100 > 0 ? cell * 100.0 / per100 : cell;
    }
    f->scaled = shared_scaled(face, std::max(pixels, 1.0), aa);
    return f->scaled;
}

LineMetrics font_metrics(Font* f) {
    cairo_font_extents_t e;
    cairo_scaled_font_extents(font_resolve(f), &e);
    int ascent = static_cast<int>(std::lround(e.ascent));
    int descent = static_cast<int>(std::lround(e.descent));
    return LineMetrics{ascent, descent, ascent + descent};
}

int text_width(Font* f, const char* text, int length) {
    int width = 0;
    with_run(f, text, length, [&](const Run& run) { width = run.width; });
    return width;
}

void draw_text_run(DC* dc, Font* f, int x, int y, const char* text, int length) {
    LineMetrics m = font_metrics(f);
    with_run(f, text, length, [&](const Run& run) { draw_run(dc, f, m, run, x, y); });
}

} // namespace posix

using namespace posix;

extern "C" {

BOOL WINAPI GetTextExtentPointA(HDC hdc, LPCSTR text, int length, LPSIZE size) {
    journal_record("GetTextExtentPointA", {length},
                   text && length > 0 ? std::string_view(text, static_cast<size_t>(length))
                                      : std::string_view());
    DC* dc = dc_from(hdc);
    Font* f = dc ? dc_font(dc) : nullptr;
    if (!f || !size || length < 0 || (length > 0 && !text) ||
        fault_hit(FaultPoint::GetTextExtentPointA)) {
        return FALSE;
    }
    size->cx = text_width(f, text, length);
    size->cy = font_metrics(f).height;
    return TRUE;
}

BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR text, int length, LPSIZE size) {
    return GetTextExtentPointA(hdc, text, length, size);
}

BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA tm) {
    DC* dc = dc_from(hdc);
    Font* f = dc ? dc_font(dc) : nullptr;
    if (!f || !tm) {
        return FALSE;
    }
    std::memset(tm, 0, sizeof *tm);
    LineMetrics m = font_metrics(f);
    tm->tmHeight = m.height;
    tm->tmAscent = m.ascent;
    tm->tmDescent = m.descent;
    // Internal leading: the part of the cell above the character height.
    cairo_matrix_t size;
    cairo_scaled_font_get_font_matrix(font_resolve(f), &size);
    tm->tmInternalLeading = std::max(0, m.height - static_cast<int>(std::lround(size.yy)));
    tm->tmAveCharWidth = text_width(f, "x", 1);
    tm->tmMaxCharWidth = text_width(f, "W", 1);
    tm->tmWeight = f->lf.lfWeight ? f->lf.lfWeight : FW_NORMAL;
    tm->tmItalic = f->lf.lfItalic;
    tm->tmCharSet = f->lf.lfCharSet;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFF;
    tm->tmDefaultChar = '?';
    tm->tmBreakChar = ' ';
    return TRUE;
}

BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR text, int length) {
    DC* dc = dc_from(hdc);
    Font* f = dc ? dc_font(dc) : nullptr;
    if (!f || length < 0 || (length > 0 && !text)) {
        return FALSE;
    }
    draw_text_run(dc, f, x, y, text, length);
    return TRUE;
}

int WINAPI DrawTextA(HDC hdc, LPCSTR text, int length, LPRECT rect, UINT format) {
    if (text && length < 0) {
        length = static_cast<int>(std::strlen(text));
    }
    if (rect) {
        journal_record("DrawTextA",
                       {rect->left, rect->top, rect->right, rect->bottom,
                        static_cast<long long>(format), length},
                       text && length > 0 ? std::string_view(text, static_cast<size_t>(length))
                                          : std::string_view());
    }
    DC* dc = dc_from(hdc);
    Font* f = dc ? dc_font(dc) : nullptr;
    if (!f || !rect || (length > 0 && !text)) {
        return 0;
    }
    // Lines break at "\n" (a "\r" before it belongs to the break), unless single-line.
    std::vector<std::pair<int, int>> lines; // offset, length
    if (format & DT_SINGLELINE) {
        lines.emplace_back(0, length);
    } else {
        int start = 0;
        for (int i = 0; i <= length; ++i) {
            if (i == length || text[i] == '\n') {
                int end = i;
                if (end > start && text[end - 1] == '\r') {
                    --end;
                }
                if (i < length || end > start || lines.empty()) {
                    lines.emplace_back(start, end - start);
                }
                start = i + 1;
            }
        }
    }
    LineMetrics m = font_metrics(f);
    int total = m.height * static_cast<int>(lines.size());
    int y = rect->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER) {
            y = rect->top + (rect->bottom - rect->top - m.height) / 2;
        } else if (format & DT_BOTTOM) {
            y = rect->bottom - m.height;
        }
    }
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (auto& [off, len] : lines) {
            widest = std::max(widest, text_width(f, text + off, len));
        }
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return total;
    }
    cairo_t* cr = dc->cr;
    cairo_save(cr);
    if (!(format & DT_NOCLIP)) {
        cairo_rectangle(cr, rect->left, rect->top, rect->right - rect->left,
                        rect->bottom - rect->top);
        cairo_clip(cr);
    }
    for (auto& [off, len] : lines) {
        // Measured once: the run that gives the line's width is the one drawn.
        with_run(f, text + off, len, [&](const Run& run) {
            int x = rect->left;
            if (format & DT_CENTER) {
                x = (rect->left + rect->right - run.width) / 2;
            } else if (format & DT_RIGHT) {
                x = rect->right - run.width;
            }
            draw_run(dc, f, m, run, x, y);
        });
        y += m.height;
    }
    cairo_restore(cr);
    return (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)) ? y - rect->top : total;
}

} // extern "C"
