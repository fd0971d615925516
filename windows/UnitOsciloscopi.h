#pragma once

#include <QWidget>

class QAction;
class QImage;

// Draws the last decoded block of both input channels as two traces against their zero
// lines. Created hidden once; closing it only hides it.
class TFormOsciloscopi : public QWidget {
    Q_OBJECT

public:
    explicit TFormOsciloscopi(QWidget* parent = nullptr);

    // The main window's show/hide item, whose caption FormClose puts back.
    void SetMenuItem(QAction* menuOsciloscopi);

    // Paints the traces of the current samples over a white client area of `image`.
    static void PaintTraces(QPainter& painter, int clientWidth);

protected:
    void paintEvent(QPaintEvent* event) override;  // FormPaint
    void closeEvent(QCloseEvent* event) override;  // FormClose

private:
    QAction* menuOsciloscopi_ = nullptr;
};
