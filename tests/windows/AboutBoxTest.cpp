/*
 * Drives a TAboutBox with simulated clicks and timer ticks, and checks which pictures, panels and
 * texts show afterwards. The fixture shows a fresh box for each of its tests and replaces the
 * box's web page opener with one that records addresses. Its helpers turn the widgets' hidden
 * flags into names, so a test can compare the whole slideshow state as one string. A separate
 * table test needs no window and checks how the README's address follows from the program's
 * directory.
 */
#include "WindowsTestSupport.h"

#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QUrl>

namespace {

// googletest builds a new fixture for each test, so slide, motto and panel state start from the
// beginning every time.
class AboutBox : public testing::Test {
protected:
    void SetUp() override {
        box.OpenWebPage = [this](const QString& address) { opened << address; };
        box.show(); // not modally, so that the test drives it
    }
    // Which slide and which small picture show.
    QString Slide() const {
        // Joins the names of all slides not hidden. One showing slide gives "Image2"; two would
        // give "Image2Image1" and none an empty string, so either mistake fails the comparison.
        // isHidden reads the label's own flag, so the answer holds even while a parent panel is
        // hidden.
        QString shown;
        for (QLabel* slide : {box.Image2, box.Image1, box.ImageInteligencia, box.ImageDedication})
            if (!slide->isHidden())
                shown += slide->objectName();
        return shown;
    }
    QString Small() const {
        return QString(box.ImageOrella->isHidden() ? "" : "ImageOrella") +
               (box.ImageOrdinador->isHidden() ? "" : "ImageOrdinador");
    }
    // Tests the one flag, since alignment also carries the vertical part.
    bool MottoLeft() const { return box.Comments->alignment() & Qt::AlignLeft; }
    // Without a point, the click lands in the widget's centre. QPoint(0, 0) counts as null too, so
    // the top left corner cannot be asked for; the tests use points such as (4, 4).
    void Click(QWidget* widget, QPoint at = {}) {
        QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
    }

    TAboutBox box;
    QStringList opened;
};

} // namespace

TEST_F(AboutBox, LooksAsDesigned) {
    EXPECT_EQ(box.windowTitle(), "Parlant de...");
    EXPECT_EQ(box.size(), QSize(305, 385));
    // Equal limits mean that the user cannot resize the window.
    EXPECT_EQ(box.minimumSize(), box.maximumSize());
    EXPECT_EQ(box.OKButton->text(), "D'acord");
    EXPECT_EQ(box.OKButton->geometry(), QRect(111, 352, 77, 27));
    // Also passes when no widget has the focus, as can happen where the window is never activated.
    EXPECT_TRUE(box.OKButton->hasFocus() || QApplication::focusWidget() == nullptr ||
                QApplication::focusWidget() == box.OKButton);
    EXPECT_EQ(box.Timer1->interval(), 3500);
    EXPECT_EQ(box.Version->text(), QString::fromUtf8("Versió 01 - 13/06/2008"));
    EXPECT_EQ(box.ProductName->text(), "Quilmaro");
    EXPECT_TRUE(box.Comments->text().startsWith(QString::fromUtf8("Les victòries no venen")));
    EXPECT_FALSE(MottoLeft());
    EXPECT_TRUE(box.Memo1->isReadOnly());
    // Counts line breaks plus one, so 58 breaks make 59 lines.
    EXPECT_EQ(box.Memo1->toPlainText().count('\n') + 1, 59) << "lines of the text panel";
    EXPECT_EQ(box.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(box.Copyright->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(box.Panel2->cursor().shape(), Qt::ArrowCursor);

    // Every picture is there, at its own size.
    struct Picture {
        QLabel* label;
        QSize size;
    };
    const Picture pictures[] = {{box.ImageOrella, {33, 33}},       {box.ImageOrdinador, {33, 33}},
                                {box.Image1, {226, 131}},          {box.Image2, {226, 131}},
                                {box.ImageInteligencia, {242, 131}},
                                {box.ImageDedication, {226, 131}}, {box.Image3, {172, 338}}};
    for (const Picture& picture : pictures) {
        // Stops the test here, naming the label, as the size of a missing picture would tell
        // nothing more.
        ASSERT_FALSE(picture.label->pixmap().isNull()) << picture.label->objectName().toStdString();
        EXPECT_EQ(picture.label->pixmap().size(), picture.size);
    }
    // The label is larger than its 242x131 picture, so label geometry and picture size are checked
    // apart.
    EXPECT_EQ(box.ImageInteligencia->geometry(), QRect(0, 0, 273, 161));
    EXPECT_EQ(box.Image3->geometry(), QRect(70, 2, 172, 338));
}

// Each row is the state after one more tick. The fifth tick shows that the four slides wrap round,
// that the small pictures keep alternating, and that the motto, turned left at the fourth, stays
// there.
TEST_F(AboutBox, TimerTicksStepTheSlideshowAndTheSmallPictures) {
    EXPECT_TRUE(box.Timer1->isActive()) << "FormShow";
    const struct {
        const char* slide;
        const char* small;
        bool mottoLeft;
    } after[] = {{"Image1", "ImageOrdinador", false},
                 {"ImageInteligencia", "ImageOrella", false},
                 {"ImageDedication", "ImageOrdinador", false},
                 {"Image2", "ImageOrella", true},
                 {"Image1", "ImageOrdinador", true}};
    EXPECT_EQ(Slide(), "Image2");
    EXPECT_EQ(Small(), "ImageOrella");
    int tick = 1;
    for (const auto& expected : after) {
        // Fires the timer's signal without waiting 3.5 seconds. This also covers the signal's
        // connection, which the direct Timer1Timer() calls in other tests skip.
        QMetaObject::invokeMethod(box.Timer1, "timeout");
        EXPECT_EQ(Slide(), expected.slide) << "tick " << tick;
        EXPECT_EQ(Small(), expected.small) << "tick " << tick;
        EXPECT_EQ(MottoLeft(), expected.mottoLeft) << "tick " << tick;
        ++tick;
    }
}

TEST_F(AboutBox, ClicksStepTheSlideshowWithoutTouchingTheMotto) {
    const char* order[] = {"Image1", "ImageInteligencia", "ImageDedication", "Image2"};
    for (const char* next : order) {
        // Slide() returns an object name, so the lookup finds a label only while exactly one slide
        // shows.
        QWidget* shown = box.findChild<QLabel*>(Slide());
        Click(shown);
        EXPECT_EQ(Slide(), next);
    }
    EXPECT_FALSE(MottoLeft()) << "only the timer's step to the first slide turns it";
    // The loop ended on Image2: this click leads to Image1, and the tick to ImageInteligencia.
    Click(box.Image2);
    box.Timer1Timer();
    EXPECT_EQ(Slide(), "ImageInteligencia") << "the timer goes on from the clicked slide";
}

TEST_F(AboutBox, TextPanelAndThirdPictureToggle) {
    // The window's own background and the slideshow panel's own surface show and hide
    // the text panel; a click inside it does nothing.
    Click(&box, {4, 4});
    EXPECT_TRUE(box.Memo1->isVisible());
    Click(box.Memo1->viewport());
    EXPECT_TRUE(box.Memo1->isVisible());
    // The window is 305 wide, so this point lies by its right edge, on the background and clear of
    // the open text panel.
    Click(&box, {300, 175});
    EXPECT_FALSE(box.Memo1->isVisible());
    Click(box.Panel2, {4, 4});
    EXPECT_TRUE(box.Memo1->isVisible());
    // Calling the handler directly must toggle just as the click did.
    box.Panel2Click();
    EXPECT_FALSE(box.Memo1->isVisible());

    // A click on a picture without a handler is not a click on its panel.
    Click(box.ImageOrella);
    EXPECT_TRUE(box.Panel1->isVisible());

    for (QWidget* opener : {static_cast<QWidget*>(box.Panel1), static_cast<QWidget*>(box.Version)}) {
        // The panel needs a point on its own surface, because a click at its centre could land on
        // a child. Version takes the default centre.
        Click(opener, opener == box.Panel1 ? QPoint(5, 140) : QPoint());
        EXPECT_FALSE(box.Panel1->isVisible());
        EXPECT_FALSE(box.Panel2->isVisible());
        EXPECT_TRUE(box.Image3->isVisible());
        box.Timer1Timer(); // the slideshow goes on under the picture
        Click(box.Image3);
        EXPECT_TRUE(box.Panel1->isVisible());
        EXPECT_TRUE(box.Panel2->isVisible());
        EXPECT_FALSE(box.Image3->isVisible());
    }
    // Two rounds of the loop made one tick each, under the covering picture: Image2 to Image1,
    // then to ImageInteligencia.
    EXPECT_EQ(Slide(), "ImageInteligencia");
}

TEST_F(AboutBox, MottoCreditAndWebPage) {
    // One click both turns the motto left and swaps its text for one without line breaks.
    Click(box.Comments);
    EXPECT_TRUE(MottoLeft());
    EXPECT_FALSE(box.Comments->text().contains(QString::fromUtf8("victòries")));
    EXPECT_FALSE(box.Comments->text().contains('\n'));

    Click(box.ProductName);
    Click(box.Copyright);
    const QString address = TAboutBox::WebAddress();
    EXPECT_EQ(opened, QStringList({address, address}));
    EXPECT_EQ(box.ProductName->toolTip(), address);
    // Run from the build tree, the box opens the source README, which must be there.
    const QUrl readme(address);
    EXPECT_TRUE(readme.isLocalFile()) << address.toStdString();
    EXPECT_TRUE(QFileInfo(readme.toLocalFile()).isFile()) << address.toStdString();
}

// The README is found from where the program runs: an install under any prefix, or the
// build tree, tests included, which opens the source copy.
TEST(AboutBoxDocumentation, FoundFromTheProgramsPlace) {
    // The last argument of the call is relative to the program's directory: /opt/quilmaro/bin
    // leads to /opt/quilmaro/share/doc/quilmaro. Anything in /src/q/build gets the source copy,
    // with or without a trailing slash. /src/q/build-old only shares the leading characters, so a
    // plain prefix comparison would wrongly count it as the build tree.
    const struct {
        const char* program;
        const char* readme;
    } cases[] = {
        {"/usr/bin", "/usr/share/doc/quilmaro/README.md"},
        {"/opt/quilmaro/bin", "/opt/quilmaro/share/doc/quilmaro/README.md"},
        {"/src/q/build", "/src/q/README.md"},
        {"/src/q/build/tests/windows", "/src/q/README.md"},
        {"/src/q/build/", "/src/q/README.md"},
        {"/src/q/build-old/bin", "/src/q/build-old/share/doc/quilmaro/README.md"},
        {"/home/me/dir with blanks/bin", "/home/me/dir with blanks/share/doc/quilmaro/README.md"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DocumentationAddress(c.program, "/src/q/build", "/src/q", "../share/doc/quilmaro"),
                  QUrl::fromLocalFile(c.readme).toString())
            << c.program;
}

// Builds a state that differs from the initial one in slide, small picture, text panel and third
// picture, then closes and reopens the same box.
TEST_F(AboutBox, StateLastsFromOneShowingToTheNext) {
    Click(box.Image2);
    // After the click on Image2, this tick moves Image1 to ImageInteligencia. It is the only tick,
    // and clicks leave the small picture alone, hence ImageOrdinador below.
    box.Timer1Timer();
    Click(&box, {4, 4});
    Click(box.Version);
    ASSERT_TRUE(box.Image3->isVisible());
    box.OKButton->click();
    EXPECT_FALSE(box.isVisible());
    EXPECT_FALSE(box.Timer1->isActive()) << "FormClose";

    box.show();
    EXPECT_TRUE(box.Timer1->isActive());
    EXPECT_TRUE(box.Image3->isVisible());
    EXPECT_EQ(Slide(), "ImageInteligencia");
    EXPECT_EQ(Small(), "ImageOrdinador");
    // Checks the panel's own flag, since isVisible would also be false if a hidden parent kept it
    // off the screen.
    EXPECT_FALSE(box.Memo1->isHidden());
    box.close();
    EXPECT_FALSE(box.Timer1->isActive()) << "the close button ends the slideshow too";
}
