// Titles that change with every sound block must not grow the heap: Qt's X11 platform
// leaves a record in Xlib for each title it sets, until Xlib is made to wait once.
#include "XlibTitleRecords.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <malloc.h>

namespace {

TEST(XlibTitleRecords, ChangingTitlesLeaveNothingBehind) {
    int argc = 1;
    char name[] = "xlib_title_records_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        GTEST_SKIP() << "needs Qt on an X server (the test command starts Xvfb)";
    QWidget window;
    window.show();
    ForgetXlibTitleRecords(window, x11->display());

    const auto title = [&](int i) {
        window.setWindowTitle(QString::number(i % 101) + " - " + QString::number(i % 89));
        QApplication::processEvents();
    };
    for (int i = 0; i < 500; ++i) // caches settle first
        title(i);
    const std::size_t before = mallinfo2().uordblks;
    for (int i = 500; i < 4500; ++i)
        title(i);
    const auto grown = static_cast<long>(mallinfo2().uordblks) - static_cast<long>(before);
    // Without the waits: about 32 bytes a title, 128 KiB here. With them at most 64 records
    // are kept; a slow X server on a loaded machine also leaves a few events queued in the
    // toolkit for a moment (9 KiB seen), which is not growth: a quarter of the leak's figure.
    EXPECT_LT(grown, 32 * 1024);
}

} // namespace
