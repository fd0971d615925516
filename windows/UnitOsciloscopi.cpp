#include "UnitOsciloscopi.h"

#include "Languages.h"
#include "UnitDades.h"

#include "WindowPlacement.h"

#include <QAction>
#include <QCloseEvent>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

constexpr int UpperZero = 128;
constexpr int LowerZero = 388;
const QColor Grey(128, 128, 128);
const QColor Green(0, 128, 0);

// The pixels of column x from row a to row b, both included.
void FillColumn(QPainter& painter, int x, int a, int b) {
    painter.fillRect(x, std::min(a, b), 1, std::abs(a - b) + 1, Green);
}

// One pixel a frame, joined by lines that end one pixel short of their end point, each
// starting where the last one ended. Consecutive points are one pixel apart across, so a
// line is either its start pixel alone or a vertical run that moves over one column
// halfway.
void DrawTrace(QPainter& painter, const UnitDades::SampleArray& samples, int zero,
               int frames, int bits, int clientWidth) {
    const int last = std::min(frames - 1, clientWidth); // later points are out of sight
    if (last < 1)
        return;
    auto yOf = [&](int x) { return zero - TFormOsciloscopi::TraceValue(samples[x], bits); };
    int y0 = yOf(0);
    for (int x = 0; x < last; ++x) {
        const int y1 = yOf(x + 1);
        const int n = std::abs(y1 - y0);
        if (n <= 1) {
            painter.fillRect(x, y0, 1, 1, Green);
        } else {
            const int firstHalf = (n + 1) / 2;
            const int step = y1 > y0 ? 1 : -1;
            FillColumn(painter, x, y0, y0 + step * (firstHalf - 1));
            if (firstHalf < n)
                FillColumn(painter, x + 1, y0 + step * firstHalf, y1 - step);
        }
        y0 = y1;
    }
}

} // namespace

TFormOsciloscopi::TFormOsciloscopi(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("FormOsciloscopi"));
    setWindowTitle(QStringLiteral("Oscil.loscopi"));
    // 522 x 560 outside with an ordinary frame (8-pixel borders, 31-pixel title bar);
    // resizable.
    resize(522 - 16, 560 - 39);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true); // cleared to white before every paint
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    showCaption_ = [] { return QString::fromUtf8(Languages::Catalan.showOscilloscope); };
}

void TFormOsciloscopi::SetMenuItem(QAction* menuOsciloscopi) { menuOsciloscopi_ = menuOsciloscopi; }

void TFormOsciloscopi::SetShowCaptionSource(std::function<QString()> source) {
    showCaption_ = std::move(source);
}

int TFormOsciloscopi::TraceValue(int sample, int bitsPerSample) {
    if (bitsPerSample == 8)
        return sample;
    // Floor division, then round the remainder: above half up, exactly half to even.
    int quotient = sample / 256;
    int remainder = sample % 256;
    if (remainder < 0) {
        quotient -= 1;
        remainder += 256;
    }
    if (remainder > 128 || (remainder == 128 && quotient % 2 != 0))
        quotient += 1;
    return quotient;
}

void TFormOsciloscopi::PaintTraces(QPainter& painter, int clientWidth) {
    using namespace UnitDades;
    painter.fillRect(0, UpperZero, clientWidth, 1, Grey);
    painter.fillRect(0, LowerZero, clientWidth, 1, Grey);
    const int frames = std::clamp(FramesPerBlock, 0, SampleArrayLength);
    DrawTrace(painter, LeftSamples, UpperZero, frames, BitsPerSample, clientWidth);
    if (ChannelCount == 2)
        DrawTrace(painter, RightSamples, LowerZero, frames, BitsPerSample, clientWidth);
}

QImage TFormOsciloscopi::PaintedImage(int clientWidth, int clientHeight) {
    QImage image(clientWidth, clientHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    PaintTraces(painter, clientWidth);
    return image;
}

void TFormOsciloscopi::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintTraces(painter, width());
}

void TFormOsciloscopi::closeEvent(QCloseEvent* event) {
    // Hiding gives the item back the show caption of the current language.
    if (menuOsciloscopi_ &&
        menuOsciloscopi_->text() == QString::fromUtf8(Languages::HideOscilloscope))
        menuOsciloscopi_->setText(showCaption_());
    event->accept();
}

void TFormOsciloscopi::showEvent(QShowEvent* event) {
    // Centred the first time; afterwards it comes back where the user left it.
    CentreOnFirstShow(*this, placed_);
    QWidget::showEvent(event);
}
