// What the layer tells the user on standard error: one line each, prefixed, said once.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "common/diag.h"
#include "testing/registry_seam.h"
#include "testing/seam.h"

namespace {

// Standard error's bytes while `body` runs.
template <typename Body> std::string CaptureStderr(Body body) {
    std::string path = seam::MakeTempDir() + "/stderr";
    // Flushed before the switch, or text buffered earlier would land in the file; flushed again
    // after body, before descriptor 2 is put back, or body's own text would miss it.
    std::fflush(stderr);
    const int saved = dup(2);
    FILE* f = std::fopen(path.c_str(), "w");
    // The descriptor is replaced, not the stream, so text written straight to descriptor 2 is
    // caught as well.
    dup2(fileno(f), 2);
    body();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(f);
    std::string text = seam::ReadFile(path);
    seam::RemoveTree(path.substr(0, path.rfind('/')));
    return text;
}

TEST(Diagnostics, EachMessageIsOneLineUnderTheProgramsNameAndIsSaidOnce) {
    seam::Reset();
    const std::string prefix = std::string(program_invocation_short_name) + ": ";
    const std::string out = CaptureStderr([] {
        // The repeat is not adjacent: comparing with the last message alone would let it through.
        posix::say("no sound device: none found");
        posix::say("the desktop's shortcuts stay active");
        posix::say("no sound device: none found");
    });
    EXPECT_EQ(prefix + "no sound device: none found\n" + prefix +
                  "the desktop's shortcuts stay active\n",
              out);
    // The record keeps the bare texts, without prefix or newline, in the order they were first
    // said.
    EXPECT_EQ((std::vector<std::string>{"no sound device: none found",
                                        "the desktop's shortcuts stay active"}),
              seam::Said());
}

} // namespace
