// A fixture for real-terminal tests of the built program: a fresh folder, an
// empty user configuration, and the program started in a tmux pane there.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Tmux.h"
#include "support/Flow.h"

namespace cardcat::e2e {

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
    }
    // Starts the program in the test's folder; the pane's shell then prints
    // "EXIT=<status>" and waits, so the pane stays alive after the program ends.
    std::unique_ptr<Tmux> Start() {
        auto t = std::make_unique<Tmux>(
            std::string(CARDCAT_PATH) + "; echo \"EXIT=$?\"; read x",
            TmuxOptions().Workdir(dir.Path().string()).Env("XDG_CONFIG_HOME", (dir.Path() / "config").string()));
        EXPECT_TRUE(t->Running()) << t->Error();
        return t;
    }
    std::vector<uint8_t> FileBytes(const std::string& name) const { return test::ReadBytes(dir / name); }

    test::TempDir dir;
};

}  // namespace cardcat::e2e
