// The desktop driver's reading of the X resource that gives the desktop's logical resolution.
#include <gtest/gtest.h>

#include "drivers/sdl/x11_display.h"

namespace {

using posix::sdl::logical_dpi_from_resources;

struct DpiCase {
    const char* resources; // as the server's RESOURCE_MANAGER property holds them
    int dpi;
};

class XftDpi : public ::testing::TestWithParam<DpiCase> {};

TEST_P(XftDpi, IsReadRoundedAndKeptSane) {
    EXPECT_EQ(logical_dpi_from_resources(GetParam().resources), GetParam().dpi)
        << "resources: \"" << (GetParam().resources ? GetParam().resources : "(none)") << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Resources, XftDpi,
    ::testing::Values(DpiCase{"Xft.dpi:\t192\n", 192},
                      DpiCase{"Xft.antialias:\t1\nXft.dpi:\t144.6\nXft.hinting:\t1\n", 145},
                      DpiCase{"*dpi: 120\n", 120}, // a wildcard names it too
                      DpiCase{"Xft.dpi: 5000\n", 480}, DpiCase{"Xft.dpi: 20\n", 48},
                      DpiCase{"Xft.dpi: 0\n", 96}, DpiCase{"Xft.dpi: -144\n", 96},
                      DpiCase{"Xft.dpi: large\n", 96}, DpiCase{"Xft.dpi: nan\n", 96},
                      DpiCase{"Xft.dpi:\n", 96}, DpiCase{"Xcursor.size: 48\n", 96}, DpiCase{"", 96},
                      DpiCase{nullptr, 96}));

} // namespace
