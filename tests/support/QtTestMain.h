#pragma once
// main() for test programs that need a QApplication (offscreen unless set).
#include <QApplication>
#include <gtest/gtest.h>

#define TAMBLIN_QT_TEST_MAIN()                                        \
    int main(int argc, char** argv) {                                 \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))           \
            qputenv("QT_QPA_PLATFORM", "offscreen");                  \
        ::testing::InitGoogleTest(&argc, argv);                       \
        QApplication app(argc, argv);                                 \
        return RUN_ALL_TESTS();                                       \
    }
