// The provider is platform/posix on the headless driver, with a registry of its own.
#include "provider.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "drivers/driver.h"
#include "drivers/input.h"
#include "user32/input_sink.h"

namespace provider {

bool IsWine() {
    return false;
}

void InjectKey(UINT vk, bool up) {
    posix::input_key(vk, 0, false, up);
}

namespace {

// Each run is on the headless driver and keeps its hive files in a fresh directory, removed
// afterwards.
class PrivatePrefix : public ::testing::Environment {
  public:
    void SetUp() override {
        posix::set_driver(posix::headless_driver());
        posix::set_input_sink(posix::window_input_sink());
        std::string tmpl = (std::filesystem::temp_directory_path() / "conformance-XXXXXX").string();
        char* dir = mkdtemp(tmpl.data());
        ASSERT_NE(nullptr, dir);
        path_ = dir;
        setenv("BONKABOO_PREFIX", path_.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }

  private:
    std::string path_;
};

[[maybe_unused]] ::testing::Environment* const g_prefix =
    ::testing::AddGlobalTestEnvironment(new PrivatePrefix);

} // namespace
} // namespace provider
