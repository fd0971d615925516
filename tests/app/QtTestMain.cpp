// GoogleTest main for tests that need a QApplication: the windows run offscreen.
#include <QApplication>

#include <gtest/gtest.h>

#include "../TestFolders.h"

int main(int argc, char** argv) {
    const TestFolders folders;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
