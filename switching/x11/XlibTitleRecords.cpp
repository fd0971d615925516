#include "XlibTitleRecords.h"

#include <QEvent>
#include <QObject>

#include <X11/Xlib.h>

namespace {

// Records kept at most: a round trip this often costs nothing noticeable.
constexpr int TitlesBetweenWaits = 64;

class TitleWatcher final : public QObject {
public:
    TitleWatcher(QObject& window, Display* display) : QObject(&window), display_(display) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::WindowTitleChange && ++titles_ >= TitlesBetweenWaits) {
            titles_ = 0;
            XSync(display_, False);
        }
        return false;
    }

private:
    Display* display_;
    int titles_ = 0;
};

} // namespace

void ForgetXlibTitleRecords(QObject& window, _XDisplay* display) {
    if (display)
        new TitleWatcher(window, display); // owned by the window
}
