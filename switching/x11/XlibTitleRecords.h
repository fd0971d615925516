#pragma once

class QObject;
struct _XDisplay;

// Qt's X11 platform sets every window title through Xlib as well as XCB, on one
// connection whose events XCB reads. Xlib then keeps a small record (about 32 bytes) of
// each such request until it next waits on the connection itself, which Qt never makes
// it do: a title that changes with every sound block grows the heap without end. This
// waits once on `display` (the toolkit's own, QX11Application::display()) every few dozen
// title changes of `window`, which lets Xlib drop its records. Lives as long as `window`.
void ForgetXlibTitleRecords(QObject& window, _XDisplay* display);
