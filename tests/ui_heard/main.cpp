#include "support/QtTestMain.h"

TAMBLIN_QT_TEST_MAIN()

// The Options dialog's Sound page lists the devices through PortAudio, whose ALSA probing loads
// and unloads plugins whose start-up allocations stay behind; they are
// suppressed by name, which needs full allocation stacks.
extern "C" const char* __lsan_default_options() { return "fast_unwind_on_malloc=0"; }
