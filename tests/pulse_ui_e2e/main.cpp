// The end-to-end test program: run plainly it is the test; run as
// "station ..." it is one of the two stations the test starts.
#include <gtest/gtest.h>

#include <cstring>

#include "pulse_ui_e2e/station.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "station") == 0) return RunStation(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// PortAudio's ALSA probing loads and unloads plugins whose start-up allocations
// stay behind; they are suppressed by name, which needs full allocation stacks.
extern "C" const char* __lsan_default_options() { return "fast_unwind_on_malloc=0"; }
