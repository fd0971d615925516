#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QAction;
class QImage;
class QPainter;

// Draws the last decoded block of both input channels as two traces against their zero
// lines. Created hidden once; closing it only hides it.
class TFormOsciloscopi : public QWidget {
    Q_OBJECT

public:
    explicit TFormOsciloscopi(QWidget* parent = nullptr);

    // The main window's show/hide item, whose caption FormClose puts back.
    void SetMenuItem(QAction* menuOsciloscopi);
    // The current language's caption for showing the window; "Veure Oscil.loscopi"
    // until one is given.
    void SetShowCaptionSource(std::function<QString()> source);

    // Paints the zero lines and the traces of the current samples (UnitDades) over a
    // white client area `clientWidth` pixels wide.
    static void PaintTraces(QPainter& painter, int clientWidth);
    // The same into a fresh white image of the given client size.
    static QImage PaintedImage(int clientWidth, int clientHeight);
    // The trace's height offset of one sample: the sample itself at 8 bits, otherwise
    // the sample divided by 256, halves to even.
    static int TraceValue(int sample, int bitsPerSample);

protected:
    void paintEvent(QPaintEvent* event) override;  // FormPaint
    void closeEvent(QCloseEvent* event) override;  // FormClose
    void showEvent(QShowEvent* event) override;

private:
    QAction* menuOsciloscopi_ = nullptr;
    std::function<QString()> showCaption_;
    bool placed_ = false;
};
