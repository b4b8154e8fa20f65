// The test program doubles as the child whose ways out the tests watch:
//   test_station_exit --child <way> <events fd>
//   test_station_exit --keyer-child <way> <rigctld|cm108> <address or node> <sysfs root or "">
#include <gtest/gtest.h>

#include <cstring>
#include <string>

int RunChild(const std::string& way, int eventsFd);
int RunKeyerChild(const std::string& way, const std::string& method, const std::string& target,
                  const std::string& sysRoot);

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return RunChild(argv[2], std::atoi(argv[3]));
    if (argc == 6 && std::strcmp(argv[1], "--keyer-child") == 0)
        return RunKeyerChild(argv[2], argv[3], argv[4], argv[5]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
