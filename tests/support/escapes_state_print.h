// How the records of the desktop's state file read in a failed comparison: as the file writes
// them, rather than as a dump of their bytes. (A field the file leaves out prints the same on
// both sides; the comparison itself still sees it.)
#pragma once

#include <ostream>

#include "drivers/escapes/state.h"

namespace posix::escapes {

inline void PrintTo(const State& state, std::ostream* os) {
    *os << "\n" << format_state(state);
}

namespace settings {
inline void PrintTo(const Saved& saved, std::ostream* os) {
    *os << "\n" << serialise(saved);
}
} // namespace settings

namespace gnome {
inline void PrintTo(const Saved& saved, std::ostream* os) {
    settings::Saved all;
    all.gnome = saved;
    *os << "\n" << settings::serialise(all);
}
} // namespace gnome

namespace x11 {
inline void PrintTo(const SavedKeymap& saved, std::ostream* os) {
    *os << "\n" << serialise(saved);
}
inline void PrintTo(const SavedKey& key, std::ostream* os) {
    SavedKeymap one;
    one.keys = {key};
    *os << serialise(one);
}
} // namespace x11

} // namespace posix::escapes
