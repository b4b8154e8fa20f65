#pragma once
// Runs one station of the end-to-end test (argv[1] == "station"); returns its exit code.
int RunStation(int argc, char** argv);
