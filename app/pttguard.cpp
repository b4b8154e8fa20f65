// tamblin-pttguard: the keying guard that the program starts beside a rigctld
// or CM108 keyer; it releases the transmitter if the program dies keyed.
#include "platform/linux/KeyGuard.h"

int main(int argc, char** argv) { return platform::RunKeyGuard(argc, argv); }
