/*
 * Shows the scanner's rows and items as a grid of large cells in a window that takes no focus, and
 * keeps them in step with the scanner's highlight. ShowLayout rebuilds the cells from a Scanner
 * and ends in ShowHighlight, which can then be called alone on every move. The panel keeps its own
 * copies of the rows, items and highlight, not the scanner. Texts and sizes go through
 * Retranslate, which fills and measures the cells before Arrange breaks the rows into lines by
 * those sizes. Cells paint their own look, while the panel paints the frame around the highlighted
 * row.
 */
#include "ScanPanel.h"

#include "ScanTexts.h"
#include "SwitchOptions.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

constexpr LocalText RestingText{"En repòs: premeu un interruptor per tornar a començar",
                                "En reposo: pulse un pulsador para volver a empezar",
                                "Resting: press a switch to start again"};
constexpr LocalText PausedText{"En pausa: mantingueu premut un interruptor 2 segons per continuar",
                               "En pausa: mantenga pulsado un pulsador 2 segundos para seguir",
                               "Paused: hold a switch down for 2 seconds to resume"};
constexpr LocalText StatusName{"Estat de l'escombrat", "Estado del barrido", "Scanning state"};
constexpr LocalText HighlightedText{"resaltat", "resaltado", "highlighted"};

// Rounds to the nearest pixel instead of cutting off: 15 pixels at scale 1.25 are 18.75 and give
// 19.
int Scaled(int pixels, double scale) {
    return static_cast<int>(std::lround(pixels * scale));
}

} // namespace

ScanCell::ScanCell(bool header, QWidget* parent) : QLabel(parent), header_(header) {
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignCenter);
    // A header keeps its width, which Retranslate makes the same for all rows, so a row's spare
    // width goes to its items.
    setSizePolicy(header ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// A look changes colours and the frame but never the size, so a repaint is enough and the layout
// is left alone.
void ScanCell::SetLook(Look look) {
    if (look == look_)
        return;
    look_ = look;
    update();
}

// Measures the text the cell holds now, so it must run after setText. At scale 1 the least size is
// 48 and the padding 12: a longest word of 30 pixels gives 42 and the cell stays at 48, one of 70
// gives 82.
void ScanCell::SetScale(double scale) {
    scale_ = scale;
    QFont large = font();
    large.setPixelSize(Scaled(header_ ? 15 : 20, scale));
    large.setBold(!header_);
    setFont(large);
    // As narrow as the longest word allows (the others wrap under it), so that the panel
    // fits the screen; never under the least size.
    const int least = Scaled(ScanPanel::CellPixels, scale);
    const int padding = Scaled(12, scale);
    int widest = 0;
    // Lines break at spaces, so no word may be wider than the cell. An empty text leaves `widest`
    // at 0 and the cell at its least size.
    for (const QString& word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        widest = std::max(widest, fontMetrics().horizontalAdvance(word));
    const int width = std::max(least, widest + padding);
    // The height is what the text needs when wrapped at the width just chosen; 10000 is only a
    // height large enough not to limit it.
    const int height =
        fontMetrics()
            .boundingRect(QRect(0, 0, width - padding, 10000), Qt::TextWordWrap, text())
            .height();
    // This minimum is the one result of the measuring: the size hints return it, and Arrange reads
    // it to decide where a line is full.
    setMinimumSize(width, std::max(least, height + padding));
    updateGeometry();
    update();
}

QSize ScanCell::sizeHint() const {
    return minimumSize();
}

QSize ScanCell::minimumSizeHint() const {
    return minimumSize();
}

// Replaces QLabel's painting altogether, so the text, its colours and its wrapping are all drawn
// here.
void ScanCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& colours = palette();
    // Highlighted or in the highlighted row: dark on light becomes light on dark (and the
    // reverse in a dark palette), which shows without telling colours apart.
    const bool inverted = look_ != Look::Plain;
    const QColor back = inverted ? colours.color(QPalette::WindowText)
                                 : colours.color(header_ ? QPalette::Window : QPalette::Button);
    const QColor fore = inverted
                            ? colours.color(QPalette::Window)
                            : colours.color(header_ ? QPalette::WindowText : QPalette::ButtonText);
    painter.fillRect(rect(), back);
    painter.setPen(QPen(colours.color(QPalette::Mid), 1));
    // One pixel less on the right and at the bottom, because drawRect with a one-pixel pen reaches
    // a pixel past the rectangle it is given.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (look_ == Look::Highlighted) {
        // A thick frame inside the cell: the item's own outline.
        const int frame = std::max(4, Scaled(5, scale_));
        QPen pen(colours.color(QPalette::Highlight), frame);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        // A pen draws centred on its line, so the line goes half the frame's width inside: a 5
        // pixel frame moves in by 2.5 and none of it is cut off at the cell's edge.
        painter.drawRect(
            QRectF(rect()).adjusted(frame / 2.0, frame / 2.0, -frame / 2.0, -frame / 2.0));
    }
    painter.setPen(fore);
    painter.setFont(font());
    // About half of SetScale's padding on each side, so that the text wraps here as it did when it
    // was measured.
    const int padding = Scaled(6, scale_);
    painter.drawText(rect().adjusted(padding, padding, -padding, -padding),
                     Qt::AlignCenter | Qt::TextWordWrap, text());
}

// With CustomizeWindowHint the title bar gets only what is listed here: a title and a minimise
// button, but no close button.
ScanPanel::ScanPanel(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowMinimizeButtonHint) {
    setObjectName(QStringLiteral("ScanPanel"));
    // Shown without being activated: the keyboard stays with the person's application.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The application does not count this window when it decides whether its last window has been
    // closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    layout_ = new QVBoxLayout(this);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("ScanStatus"));
    status_->setFocusPolicy(Qt::NoFocus);
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    status_->hide();
    layout_->addWidget(status_);
    // Each move or resize starts the wait again, so a drag with dozens of events gives one
    // PlacementChanged, 500 ms after the last of them.
    placementSettled_.setSingleShot(true);
    placementSettled_.setInterval(500);
    connect(&placementSettled_, &QTimer::timeout, this, &ScanPanel::PlacementChanged);
    // There are no cells yet: this sets the title and the status line's font and name, and Arrange
    // returns at once without a grid.
    Retranslate();
}

void ScanPanel::SetLanguage(Language language) {
    language_ = language;
    Retranslate();
}

int ScanPanel::FrameWidth() const {
    return std::max(4, Scaled(5, scale_));
}

void ScanPanel::ShowLayout(const Scanner& scanner, double scale) {
    scale_ = std::clamp(scale, MinScanPanelScale, MaxScanPanelScale);
    rows_ = scanner.Layout();
    // Deleting the grid deletes the cells with it, as its children, so the pointers in cells_ are
    // dead from here and are cleared before anything can use them. On the first call grid_ is
    // null, which delete accepts.
    delete grid_;
    cells_.clear();
    shown_.clear();
    grid_ = new QWidget(this);
    grid_->setObjectName(QStringLiteral("ScanCells"));
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        // The header takes place 0 in cells_, so item n is cell n + 1; shown_ holds items only and
        // is indexed by n itself.
        std::vector<ScanCell*> cells{new ScanCell(true, grid_)};
        std::vector<ScanItem> shown;
        for (std::size_t item = 0; item < rows_[row].items.size(); ++item) {
            cells.push_back(new ScanCell(false, grid_));
            shown.push_back(scanner.ItemAsShown(static_cast<int>(row), static_cast<int>(item)));
        }
        for (std::size_t i = 0; i < cells.size(); ++i)
            cells[i]->setObjectName(QStringLiteral("ScanCell_%1_%2").arg(row).arg(i));
        cells_.push_back(std::move(cells));
        shown_.push_back(std::move(shown));
    }
    layout_->addWidget(grid_, 1);
    // Taken before ShowHighlight, which would otherwise see a change of shift and fetch and lay
    // out all the items a second time.
    shifted_ = scanner.Shifted();
    Retranslate();
    // The old highlight pointed into rows that are gone. The new cells start plain, and
    // ShowHighlight gives them their looks.
    highlight_ = {};
    ShowHighlight(scanner);
}

void ScanPanel::Arrange() {
    if (!grid_)
        return;
    // A widget holds one layout at a time. Deleting it, with the lines nested in it, leaves the
    // cells alive, since they belong to grid_.
    delete grid_->layout();
    auto* rowsLayout = new QVBoxLayout(grid_);
    // Room around each row for its frame.
    const int frame = FrameWidth();
    const int margin = frame + 2;
    rowsLayout->setContentsMargins(margin, margin, margin, margin);
    // One row is framed at a time: the room between two rows takes its frame.
    rowsLayout->setSpacing(margin);
    const int spacing = Scaled(4, scale_);
    // A row longer than the screen is wide goes on over more lines, as one row still.
    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    // The window's own frame is the desktop's: a little room is left for it.
    const int room = (where ? where->availableGeometry().width() : 1280) - 24;
    for (const std::vector<ScanCell*>& cells : cells_) {
        auto* row = new QHBoxLayout;
        row->setSpacing(spacing);
        row->addWidget(cells.front());
        auto* lines = new QVBoxLayout;
        lines->setSpacing(spacing);
        row->addLayout(lines, 1);
        // The width left for items beside the header. On a screen 1366 wide at scale 1, with a
        // header of 100: 1366 - 24 - 14 - 100 - 4 = 1224, which takes 23 cells of 48 with 4
        // between them; the 24th would reach 1244.
        const int lineRoom = room - 2 * margin - cells.front()->minimumWidth() - spacing;
        QHBoxLayout* line = nullptr;
        int used = 0;
        int longest = 0; // items on the longest line
        int count = 0;   // items on this line
        for (std::size_t i = 1; i < cells.size(); ++i) {
            const int width = cells[i]->minimumWidth();
            // The first line is made only when there is an item to put on it. Asking for count > 0
            // lets a cell wider than the whole line still have a line of its own, instead of
            // opening empty ones.
            if (!line || (count > 0 && used + width > lineRoom)) {
                line = new QHBoxLayout;
                line->setSpacing(spacing);
                lines->addLayout(line);
                used = 0;
                count = 0;
            }
            // Cells share a line's spare width equally, with stretch 1 each. The stretch added to
            // a short last line stands for its missing cells: 5 cells under a line of 23 get a
            // stretch of 18.
            line->addWidget(cells[i], 1);
            used += width + spacing;
            longest = std::max(longest, ++count);
        }
        // A short last line keeps its cells as wide as the lines above.
        if (line && count < longest)
            line->addStretch(longest - count);
        rowsLayout->addLayout(row);
    }
}

// The scanner must have the layout last given to ShowLayout, since its row and item numbers are
// used as places in cells_.
void ScanPanel::ShowHighlight(const Scanner& scanner) {
    const ScanHighlight at = scanner.Highlight();
    const bool paused = scanner.Paused();
    const bool shifted = scanner.Shifted();
    // Shift changes the letters themselves, so the items are fetched again and Retranslate
    // measures and arranges them anew.
    if (shifted != shifted_) {
        shifted_ = shifted;
        for (std::size_t row = 0; row < shown_.size(); ++row)
            for (std::size_t item = 0; item < shown_[row].size(); ++item)
                shown_[row][item] =
                    scanner.ItemAsShown(static_cast<int>(row), static_cast<int>(item));
        Retranslate();
    }
    for (std::size_t row = 0; row < cells_.size(); ++row) {
        const bool inRow = !at.resting && static_cast<int>(row) == at.row;
        for (std::size_t i = 0; i < cells_[row].size(); ++i) {
            ScanCell::Look look = ScanCell::Look::Plain;
            // A negative item means that the whole row is highlighted, header included. Otherwise
            // one cell is: item 2 is cell 3, and the header goes back to plain.
            if (inRow && at.item < 0)
                look = ScanCell::Look::InRow;
            else if (inRow && static_cast<int>(i) == at.item + 1)
                look = ScanCell::Look::Highlighted;
            ScanCell* cell = cells_[row][i];
            if (cell->CurrentLook() == look)
                continue;
            cell->SetLook(look);
            cell->setAccessibleDescription(
                look == ScanCell::Look::Plain ? QString() : HighlightedText.In(language_));
        }
    }
    if (at != highlight_ || paused != paused_) {
        // Only the frames that change are painted again: a move costs a few cells.
        update(RowFrame(highlight_));
        // The old row's frame is marked for repainting before this line and the new one's after
        // it, because RowFrame is asked about highlight_ both times.
        highlight_ = at;
        paused_ = paused;
        ShowStatus();
        update(RowFrame(highlight_));
    }
}

// Joins the row's cells, over all its lines, into one rectangle in the panel's coordinates; mapTo
// is needed because the cells lie inside grid_. Resting, or a row out of range, gives a null
// rectangle, which paintEvent takes as nothing to draw.
QRect ScanPanel::RowFrame(const ScanHighlight& at) const {
    if (at.resting || at.row < 0 || at.row >= static_cast<int>(cells_.size()))
        return {};
    QRect row;
    for (const ScanCell* cell : cells_[static_cast<std::size_t>(at.row)])
        row = row.united(QRect(cell->mapTo(this, QPoint(0, 0)), cell->size()));
    const int out = FrameWidth() + 2;
    return row.adjusted(-out, -out, out, out);
}

// Paused comes before resting when both hold. A panel without cells yet does not say that it
// rests.
void ScanPanel::ShowStatus() {
    const QString status = paused_                                 ? PausedText.In(language_)
                           : highlight_.resting && !cells_.empty() ? RestingText.In(language_)
                                                                   : QString();
    status_->setText(status);
    status_->setVisible(!status.isEmpty());
}

// Refreshes all that depends on the language, the scale or the items shown. Within each cell the
// text goes in before SetScale, which measures it, and Arrange comes last because it reads the
// sizes.
void ScanPanel::Retranslate() {
    setWindowTitle(ScanPanelTitle.In(language_));
    status_->setAccessibleName(StatusName.In(language_));
    QFont font = status_->font();
    font.setPixelSize(Scaled(18, scale_));
    status_->setFont(font);
    ShowStatus();
    int headerWidth = 0;
    for (std::size_t row = 0; row < cells_.size(); ++row) {
        ScanCell* header = cells_[row].front();
        header->setText(ScanRowKindName(rows_[row].kind, language_));
        header->setAccessibleName(ScanRowName(rows_, row, language_));
        header->SetScale(scale_);
        headerWidth = std::max(headerWidth, header->minimumWidth());
        for (std::size_t item = 0; item < shown_[row].size(); ++item) {
            ScanCell* cell = cells_[row][item + 1];
            cell->setText(ScanItemLabel(shown_[row][item], language_));
            cell->setAccessibleName(ScanItemName(shown_[row][item], language_));
            cell->SetScale(scale_);
        }
    }
    // The headers one width, so that the rows' items start in one column.
    for (const auto& row : cells_)
        row.front()->setFixedWidth(headerWidth);
    Arrange();
}

void ScanPanel::paintEvent(QPaintEvent*) {
    const QRect frame = RowFrame(highlight_);
    if (frame.isNull())
        return;
    // The highlighted row's frame, in the room left around it.
    const int width = FrameWidth();
    QPainter painter(this);
    QPen pen(palette().color(QPalette::Highlight), width);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    // RowFrame reaches the frame's width and 2 pixels more outside the cells. With a 5 pixel frame
    // the line runs 4.5 inside that edge, so the stroke ends just at the cells and leaves 2 pixels
    // free outside.
    const double in = 2 + width / 2.0;
    painter.drawRect(QRectF(frame).adjusted(in, in, -in, -in));
}

QString ScanPanel::Placement() const {
    const QRect place = geometry();
    return QStringLiteral("%1,%2,%3,%4")
        .arg(place.x())
        .arg(place.y())
        .arg(place.width())
        .arg(place.height());
}

// Checks everything before it changes anything: "10,20,900" has too few parts and "10,20,x,300" a
// part that is no number, and both leave the window alone. Spaces around a number are accepted.
void ScanPanel::Place(const QString& placement) {
    const QStringList parts = placement.split(QLatin1Char(','));
    if (parts.size() != 4)
        return;
    int values[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return;
    }
    const QRect place(values[0], values[1], values[2], values[3]);
    // A screen that has gone (a projector unplugged) must not keep the panel out of sight.
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (place.width() <= 0 || place.height() <= 0 ||
        std::none_of(screens.begin(), screens.end(), [&place](const QScreen* screen) {
            return screen->availableGeometry().intersects(place);
        }))
        return;
    // A size kept from a smaller scale or a shorter layout grows to what the present contents
    // need.
    resize(place.size().expandedTo(minimumSizeHint()));
    move(place.topLeft());
}

// Sizes the window first, as its place depends on its size. With 1920 by 1040 pixels free, a panel
// of 900 by 300 goes to 509, 699. One larger than the screen starts at the left or top edge, so
// that its beginning stays in view.
void ScanPanel::PlaceByDefault() {
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect free = screen->availableGeometry();
        move(std::max(free.left(), free.center().x() - width() / 2),
             std::max(free.top(), free.bottom() - height() - 40));
    }
}

// Moves made before the panel is shown, such as putting it at its kept place, do not start the
// wait.
void ScanPanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (isVisible())
        placementSettled_.start();
}

void ScanPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (isVisible())
        placementSettled_.start();
}

// spontaneous() is true for a close that comes from the window system; close() called by the
// program is not, and goes through.
void ScanPanel::closeEvent(QCloseEvent* event) {
    // The window manager's close would leave a person scanning blind: Stop hides it.
    if (event->spontaneous())
        event->ignore();
    else
        QWidget::closeEvent(event);
}
