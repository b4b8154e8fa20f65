#pragma once
// The built program run as a child, played from inside by the driver preloaded
// into it (tests/app_install/driver): the driver takes its steps, writes what
// it saw to driver.log and waits at each "hold" until Go().
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/Process.h"

#ifndef TAMBLIN_DRIVER
#error "a test driving the program defines TAMBLIN_DRIVER (cmake/Tests.cmake)"
#endif

namespace testing_support {

class DrivenProgramTest : public ::testing::Test {
protected:
    using Env = std::vector<std::pair<std::string, std::string>>;

    // Starts the program in `folder` with the driver taking `steps`; its
    // stdout (and with `stderrToFile`, its stderr) go to files in dir_.
    // `env` comes on top of the driver's variables and may replace them; this
    // process's own environment and folder are left as they were.
    void StartProgram(const std::filesystem::path& folder, const std::string& steps, const Env& env,
                      bool stderrToFile = false, bool ownGroup = false) {
        Env all = {
            {"QT_QPA_PLATFORM", "offscreen"},
            {"XDG_CONFIG_HOME", (dir_ / "xdg").string()},
            {"TAMBLIN_DRIVER_DO", steps},
            {"TAMBLIN_DRIVER_LOG", (dir_ / "driver.log").string()},
            {"LD_PRELOAD", TAMBLIN_DRIVER},
            // Leaks are another test's business; killed programs report none anyway.
            {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"},
        };
        all.insert(all.end(), env.begin(), env.end());
        Env saved;
        for (const auto& [name, value] : all) {
            const char* v = std::getenv(name.c_str());
            saved.emplace_back(name, v ? v : std::string("\x01"));
            setenv(name.c_str(), value.c_str(), 1);
        }
        const std::filesystem::path old = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        program = std::make_unique<Child>(std::vector<std::string>{TAMBLIN_BINARY_DIR "/tamblin"},
                                          (dir_ / "stdout.txt").string(),
                                          stderrToFile ? (dir_ / "stderr.txt").string() : "", ownGroup);
        std::filesystem::current_path(old);
        // Backwards, so that a name given twice ends as it was before either.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second == "\x01")
                unsetenv(it->first.c_str());
            else
                setenv(it->first.c_str(), it->second.c_str(), 1);
        }
    }

    std::string Log() const {
        std::ifstream in(dir_ / "driver.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool WaitForLog(const std::string& text, int ms) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (Log().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // Lets the driver go on past a "hold".
    void Go() const { std::ofstream(dir_ / "driver.log.go") << ""; }

    std::unique_ptr<Child> program;
    std::filesystem::path dir_;  // the test's own folder: the driver's log, the program's output
};

}  // namespace testing_support
