#pragma once

#include "Languages.h"
#include "Scanner.h"

#include <QLabel>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <vector>

class QBoxLayout;
class QVBoxLayout;

// One cell of the panel: a row's header or an item. It paints itself large, inverted
// while highlighted; its accessible name is the row's or the item's full name.
class ScanCell : public QLabel {
public:
    enum class Look { Plain, InRow, Highlighted };
    ScanCell(bool header, QWidget* parent);
    void SetLook(Look look);
    Look CurrentLook() const { return look_; }
    void SetScale(double scale);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool header_;
    Look look_ = Look::Plain;
    double scale_ = 1.0;
};

// The scanning panel: the scanner's rows and items in large cells; the highlighted row
// framed and its cells inverted, then the highlighted item framed and inverted, so that
// the highlight shows by shape and brightness, not by colour alone, in light and dark
// palettes. It only shows: it never takes the keyboard (no focus, shown without being
// activated, kept above other windows where the desktop allows), and a click on it does
// nothing. Cells are at least 48 pixels at scale 1.
class ScanPanel : public QWidget {
    Q_OBJECT

public:
    explicit ScanPanel(QWidget* parent = nullptr);

    // Least size of a cell, in pixels at scale 1.
    static constexpr int CellPixels = 48;

    void SetLanguage(Language language);
    // Cells for the scanner's layout, at `scale` (1.0 to 3.0).
    void ShowLayout(const Scanner& scanner, double scale);
    // The highlight, the letters as they would be typed (capitals while shifted), and a
    // line saying when the panel rests or is paused.
    void ShowHighlight(const Scanner& scanner);

    // The window's place and size as "x,y,width,height", and back; an unreadable text
    // leaves it where it is.
    QString Placement() const;
    void Place(const QString& placement);
    // Where the panel first shows without a kept placement: along the bottom of the screen.
    void PlaceByDefault();

    // Cells by row: the row's header first, then its items.
    const std::vector<std::vector<ScanCell*>>& Cells() const { return cells_; }
    QLabel* Status() const { return status_; }

signals:
    // Moved or resized by the person, a moment after the last change.
    void PlacementChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Retranslate();
    // Lays the cells out: a row's header, then its items over as many lines as the screen's
    // width needs.
    void Arrange();
    void ShowStatus();
    int FrameWidth() const;
    // The room a row's frame takes (none while nothing is highlighted).
    QRect RowFrame(const ScanHighlight& at) const;

    Language language_ = Language::Catalan;
    double scale_ = 1.0;
    std::vector<ScanRow> rows_;
    ScanHighlight highlight_;
    bool shifted_ = false;
    bool paused_ = false;
    std::vector<std::vector<ScanItem>> shown_; // each item as it would be performed now
    QVBoxLayout* layout_ = nullptr;
    QWidget* grid_ = nullptr;
    QLabel* status_ = nullptr;
    std::vector<std::vector<ScanCell*>> cells_;
    QTimer placementSettled_;
};
