// The test program doubles as the child whose ways out the tests watch:
//   test_station_exit --child <way> <events fd>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

int RunChild(const std::string& way, int eventsFd);

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return RunChild(argv[2], std::atoi(argv[3]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
