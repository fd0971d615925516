#include <QApplication>

#include <gtest/gtest.h>

#include "../TestFolders.h"

int main(int argc, char** argv) {
    const TestFolders folders;
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // The main window must not end the run when a test closes it.
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
