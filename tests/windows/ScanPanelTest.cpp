#include "ScanPanel.h"

#include "ScanTexts.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QPalette>
#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace {

// A step scanner over the real Catalan panel, the left switch moving.
Scanner StepScanner(ScanAlphabet alphabet = ScanAlphabet::Catalan) {
    Scanner scanner;
    scanner.SetLayout(BuildScanLayout(alphabet, DefaultScanCombinations()));
    ScanSettings settings;
    settings.mode = ScanMode::Step;
    scanner.SetSettings(settings, false);
    scanner.Start(0);
    return scanner;
}

QString AccessibleName(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

// The colour at `at` of `cell` as the panel draws it.
QColor Pixel(ScanPanel& panel, const ScanCell* cell, QPoint at) {
    const QImage image = panel.grab().toImage();
    return image.pixelColor(cell->mapTo(&panel, at) * image.devicePixelRatio());
}

// The first cell of the first row whose header says `kind`.
const std::vector<ScanCell*>& RowOf(const ScanPanel& panel, const Scanner& scanner,
                                    ScanRowKind kind) {
    for (std::size_t row = 0; row < scanner.Layout().size(); ++row)
        if (scanner.Layout()[row].kind == kind)
            return panel.Cells()[row];
    ADD_FAILURE() << "no such row";
    return panel.Cells().front();
}

} // namespace

// The panel must never take the keyboard from the person's application.
TEST(ScanPanel, NeverTakesTheKeyboard) {
    ScanPanel panel;
    panel.ShowLayout(StepScanner(), 1.0);
    EXPECT_TRUE(panel.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(panel.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(panel.parentWidget(), nullptr) << "minimised or hidden with no other window";
    EXPECT_EQ(panel.focusPolicy(), Qt::NoFocus);
    for (const QWidget* child : panel.findChildren<QWidget*>())
        EXPECT_EQ(child->focusPolicy(), Qt::NoFocus) << child->objectName().toStdString();
}

// Every cell is named for screen readers in the interface language; letters are
// themselves, and capitals while the next letter is shifted.
TEST(ScanPanel, EveryCellIsNamedInEachLanguageAndLettersShowTheirCase) {
    ScanPanel panel;
    const Scanner scanner = StepScanner();
    panel.ShowLayout(scanner, 1.0);
    ASSERT_EQ(panel.Cells().size(), scanner.Layout().size());
    for (Language language : {Language::Catalan, Language::Castilian, Language::English}) {
        panel.SetLanguage(language);
        std::set<QString> headers;
        for (const auto& row : panel.Cells()) {
            headers.insert(AccessibleName(row.front()));
            for (ScanCell* cell : row) {
                EXPECT_FALSE(AccessibleName(cell).isEmpty()) << cell->objectName().toStdString();
                EXPECT_FALSE(cell->text().isEmpty()) << cell->objectName().toStdString();
            }
        }
        EXPECT_EQ(headers.size(), panel.Cells().size()) << "each row told apart";
    }
    EXPECT_EQ(panel.windowTitle(), "Scanning");

    // A letter of the first row, as itself.
    const std::vector<ScanCell*>& letters = RowOf(panel, scanner, ScanRowKind::Letters);
    const std::vector<ScanItem>& items = scanner.Layout()[0].items;
    const auto letter = std::find_if(items.begin(), items.end(), [](const ScanItem& item) {
        return item.action.kind == ActionKind::Character;
    });
    ASSERT_NE(letter, items.end());
    const ScanCell* letterCell = letters[static_cast<std::size_t>(letter - items.begin()) + 1];
    const char32_t text[] = {letter->action.character, U'\0'};
    EXPECT_EQ(letterCell->text(), QString::fromUcs4(text));
    EXPECT_EQ(AccessibleName(const_cast<ScanCell*>(letterCell)), QString::fromUcs4(text));

    // Shifted: the same cell shows the capital.
    Scanner shifted = scanner;
    std::int64_t now = 0;
    for (std::size_t row = 0; row < shifted.Layout().size(); ++row)
        for (std::size_t item = 0; item < shifted.Layout()[row].items.size(); ++item)
            if (shifted.Layout()[row].items[item].kind == ScanItemKind::Shift &&
                !shifted.Shifted()) {
                for (std::size_t i = 0; i < row; ++i)
                    shifted.Press(ChannelSide::Left, now += 1000);
                shifted.Press(ChannelSide::Right, now += 1000);
                for (std::size_t i = 0; i < item; ++i)
                    shifted.Press(ChannelSide::Left, now += 1000);
                shifted.Press(ChannelSide::Right, now += 1000);
            }
    ASSERT_TRUE(shifted.Shifted());
    panel.ShowHighlight(shifted);
    EXPECT_EQ(letterCell->text(), QString::fromUcs4(text).toUpper());
}

// The highlight shows by brightness and by a thick frame, not by colour alone, in a light
// and in a dark palette: the highlighted row's cells inverted inside the row's frame, then
// the highlighted item inverted inside its own.
TEST(ScanPanel, TheHighlightIsInvertedAndFramedInLightAndDarkPalettes) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ScanPanel panel;
        QPalette palette = panel.palette();
        const QColor ink = dark ? QColor(230, 230, 230) : QColor(20, 20, 20);
        const QColor paper = dark ? QColor(35, 35, 35) : QColor(240, 240, 240);
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::Base})
            palette.setColor(role, paper);
        for (QPalette::ColorRole role :
             {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            palette.setColor(role, ink);
        palette.setColor(QPalette::Highlight, QColor(0, 90, 200));
        panel.setPalette(palette);
        Scanner scanner = StepScanner();
        panel.ShowLayout(scanner, 1.0);
        panel.show();
        QApplication::processEvents();

        // Rows: the first row's cells are ink on paper reversed; the second row's are not.
        const ScanCell* inRow = panel.Cells()[0][1];
        const ScanCell* plain = panel.Cells()[1][1];
        EXPECT_EQ(Pixel(panel, inRow, {8, 8}), ink);
        EXPECT_EQ(Pixel(panel, plain, {8, 8}), paper);
        // The row's frame, just outside its first cell, at least 4 pixels thick.
        for (int out = 2; out <= 5; ++out)
            EXPECT_EQ(Pixel(panel, panel.Cells()[0][0], {-out, 8}), QColor(0, 90, 200)) << out;

        // Items: the chosen row's first item inverted and framed inside, the next plain.
        scanner.Press(ChannelSide::Right, 1000);
        ASSERT_EQ(scanner.Highlight().item, 0);
        panel.ShowHighlight(scanner);
        const ScanCell* item = panel.Cells()[0][1];
        const ScanCell* next = panel.Cells()[0][2];
        EXPECT_EQ(item->CurrentLook(), ScanCell::Look::Highlighted);
        for (int in = 0; in < 4; ++in)
            EXPECT_EQ(Pixel(panel, item, {in, item->height() / 2}), QColor(0, 90, 200)) << in;
        EXPECT_EQ(Pixel(panel, item, {8, 8}), ink);
        EXPECT_EQ(Pixel(panel, next, {8, 8}), paper);
        EXPECT_EQ(AccessibleName(const_cast<ScanCell*>(item)).isEmpty(), false);
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(const_cast<ScanCell*>(item))
                         ->text(QAccessible::Description)
                         .isEmpty())
            << "a screen reader hears which one is highlighted";
    }
}

// Cells are at least 48 pixels at scale 1, and grow with the scale.
TEST(ScanPanel, CellsAreLargeAndFollowTheScale) {
    ScanPanel panel;
    const Scanner scanner = StepScanner();
    for (const double scale : {1.0, 2.0, 3.0}) {
        panel.ShowLayout(scanner, scale);
        panel.show();
        panel.resize(panel.minimumSizeHint());
        QApplication::processEvents();
        for (const auto& row : panel.Cells())
            for (const ScanCell* cell : row) {
                EXPECT_GE(cell->minimumHeight(), ScanPanel::CellPixels * scale);
                EXPECT_GE(cell->height(), ScanPanel::CellPixels * scale);
                EXPECT_GE(cell->width(), ScanPanel::CellPixels * scale)
                    << cell->objectName().toStdString();
            }
    }
}

// The place and size come back as they were kept; a place on no screen is not taken.
TEST(ScanPanel, KeepsItsPlacementAndRefusesOneOffEveryScreen) {
    ScanPanel panel;
    panel.ShowLayout(StepScanner(), 1.0);
    const QSize least = panel.minimumSizeHint();
    const QString kept =
        QStringLiteral("30,40,%1,%2").arg(least.width() + 50).arg(least.height() + 20);
    panel.Place(kept);
    EXPECT_EQ(panel.Placement(), kept);
    for (const char* bad : {"-90000,-90000,600,300", "1,2,3", "a,b,c,d", ""})
        panel.Place(QString::fromLatin1(bad));
    EXPECT_EQ(panel.Placement(), kept);
}
