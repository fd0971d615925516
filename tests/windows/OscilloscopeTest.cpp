/*
 * Paints the oscilloscope off screen from the sample data in UnitDades and reads back single
 * pixels, then drives a live window through its menu item. The paint tests set format and samples
 * first and call PaintedImage after, because the picture is drawn from that shared state. The left
 * trace has its zero on row 128 and the right one 260 rows lower, on row 388. The menu tests click
 * through the main window's handlers and read back caption, visibility and position.
 */
#include "WindowsTestSupport.h"

#include <QAction>
#include <QImage>
#include <QScreen>

namespace {

const QRgb White = qRgb(255, 255, 255);
const QRgb Grey = qRgb(128, 128, 128);
const QRgb Green = qRgb(0, 128, 0);

class OscilloscopePaint : public testing::Test {
protected:
    // UnitDades outlives a single test, so it is reset on both sides: samples left by earlier code
    // cannot show up here, nor can these reach later tests.
    void SetUp() override { ResetUnitDades(); }
    void TearDown() override { ResetUnitDades(); }
    static void Format(int bits, int frames, int channels) {
        UnitDades::BitsPerSample = bits;
        UnitDades::FramesPerBlock = frames;
        UnitDades::ChannelCount = channels;
    }
};

// Counts exact matches of the trace colour from row fromY, inclusive, to the bottom; a blended
// shade would not count.
int GreenPixelsBelow(const QImage& image, int fromY) {
    int n = 0;
    for (int y = fromY; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == Green;
    return n;
}

} // namespace

TEST_F(OscilloscopePaint, ZeroSamplesBeforeAnyRun) {
    // The program-start format: 16 bits, 256 frames, stereo, all samples zero.
    const QImage image = TFormOsciloscopi::PaintedImage(506, 521);
    for (int zero : {128, 388}) {
        EXPECT_EQ(image.pixel(0, zero), Green);
        EXPECT_EQ(image.pixel(254, zero), Green);
        // The line to the last frame ends one pixel short of it.
        EXPECT_EQ(image.pixel(255, zero), Grey);
        EXPECT_EQ(image.pixel(505, zero), Grey) << "zero lines run across the width";
        EXPECT_EQ(image.pixel(10, zero - 1), White);
        EXPECT_EQ(image.pixel(10, zero + 1), White);
    }
}

TEST_F(OscilloscopePaint, EightBitExtremesReachTheirRows) {
    Format(8, 1024, 2);
    // An 8-bit value v lands on row 128 - v of its trace, so 128 reaches row 0 and -127 reaches
    // row 255.
    UnitDades::LeftSamples[10] = 128;   // byte 255
    UnitDades::LeftSamples[20] = -127;  // byte 0
    UnitDades::RightSamples[30] = 128;
    UnitDades::RightSamples[40] = -127;
    const QImage image = TFormOsciloscopi::PaintedImage(506, 521);
    EXPECT_EQ(image.pixel(10, 0), Green);
    EXPECT_EQ(image.pixel(20, 255), Green);
    // The right trace adds its offset of 260: 260 + 128 - 128 = 260, and 260 + 128 + 127 = 515.
    EXPECT_EQ(image.pixel(30, 260), Green);
    EXPECT_EQ(image.pixel(40, 515), Green);
    // The rise to the peak is one connected run over two columns.
    for (int y = 1; y < 128; ++y)
        EXPECT_TRUE(image.pixel(9, y) == Green || image.pixel(10, y) == Green) << y;
    EXPECT_EQ(image.pixel(50, 127), White);
}

TEST_F(OscilloscopePaint, SixteenBitSamplesRoundHalvesToEven) {
    Format(16, 1024, 2);
    struct Case {
        int frame;
        int sample;
        int row; // 128 - sample / 256, halves to even
    };
    // The ties show the rounding: 384 / 256 = 1.5 goes to 2 (row 126), while 640 / 256 = 2.5 also
    // goes to 2 and 128 / 256 = 0.5 goes to 0. One step past a tie, 129 rounds up to 1, row 127.
    const Case cases[] = {{10, 384, 126}, {20, 128, 128}, {30, -384, 130},
                          {40, -128, 128}, {50, 640, 126}, {60, 32767, 0},
                          {70, -32768, 256}, {80, 129, 127}};
    for (const Case& c : cases)
        UnitDades::LeftSamples[c.frame] = c.sample;
    const QImage image = TFormOsciloscopi::PaintedImage(506, 521);
    for (const Case& c : cases) {
        EXPECT_EQ(image.pixel(c.frame, c.row), Green) << c.sample;
        // Nothing beyond the rounded row in the sample's direction.
        const int beyond = c.row + (c.row <= 128 ? -1 : 1);
        // The 32767 case rounds to 128 and so to row 0; the row above it is outside the image and
        // cannot be read.
        if (beyond < 0)
            continue;
        EXPECT_NE(image.pixel(c.frame, beyond), Green) << c.sample;
        // The line back to zero starts beside the peak, so the neighbouring column is checked for
        // overshoot too.
        EXPECT_NE(image.pixel(c.frame + 1, beyond), Green) << c.sample;
    }
    // Scaled like a 16-bit sample, -128 would become -0.5 and round to 0, so this value tells the
    // two depths apart.
    EXPECT_EQ(TFormOsciloscopi::TraceValue(-128, 8), -128) << "8-bit values are used as they are";
}

TEST_F(OscilloscopePaint, MonoDrawsOnlyTheUpperTrace) {
    Format(8, 1024, 1);
    // Were the right channel drawn, these samples would put green on row 388 - 100 = 288, inside
    // the area counted below.
    UnitDades::RightSamples.fill(100);
    const QImage image = TFormOsciloscopi::PaintedImage(506, 521);
    EXPECT_EQ(GreenPixelsBelow(image, 256), 0);
    EXPECT_EQ(image.pixel(0, 388), Grey);
    EXPECT_EQ(image.pixel(300, 388), Grey);
    EXPECT_EQ(image.pixel(300, 128), Green);
}

TEST_F(OscilloscopePaint, TracesAreCutAtTheWidthAndNotScaled) {
    Format(8, 1024, 2);
    // With 1024 frames and 506 columns, one frame per column, the trace is still running at the
    // last column.
    const QImage narrow = TFormOsciloscopi::PaintedImage(506, 521);
    EXPECT_EQ(narrow.pixel(505, 128), Green);
    EXPECT_EQ(narrow.pixel(505, 388), Green);

    const QImage wide = TFormOsciloscopi::PaintedImage(1100, 521);
    // Frames end before this wider image does: the last line stops short of column 1023, leaving
    // the grey zero line visible from there on.
    EXPECT_EQ(wide.pixel(1022, 128), Green);
    EXPECT_EQ(wide.pixel(1023, 128), Grey);
    EXPECT_EQ(wide.pixel(1099, 388), Grey);
}

TEST(OscilloscopeWindow, LooksAsDesigned) {
    TFormOsciloscopi window;
    EXPECT_EQ(window.windowTitle(), "Oscil.loscopi");
    EXPECT_EQ(window.objectName(), "FormOsciloscopi");
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_TRUE(window.autoFillBackground());
    EXPECT_FALSE(window.isVisible());
    // The lowest 8-bit row is 515, which needs 516 rows counting from 0.
    EXPECT_GE(window.height(), 516) << "both 8-bit traces fit";
}

using OscilloscopeItem = MainWindowFixture;

TEST_F(OscilloscopeItem, ShowsAndHidesFromEveryLanguage) {
    struct Step {
        std::function<void()> act;
        const char* caption;
        bool visible;
    };
    // The steps share one window and run in order, so each expectation rests on the state left by
    // the step before; inserting or moving one changes those after it. A click follows the caption
    // rather than the visibility, which is why the click after the switch to Castilian leaves the
    // window shown.
    const Step steps[] = {
        {[this] { window->MenuOsciloscopiClick(); }, "Treure Oscil.loscopi", true},
        {[this] { window->MenuOsciloscopiClick(); }, "Veure Oscil.loscopi", false},
        // Closed by its own close button, the item offers to show it again.
        {[this] { window->MenuOsciloscopiClick(); }, "Treure Oscil.loscopi", true},
        {[this] { oscilloscope->close(); }, "Veure Oscil.loscopi", false},
        // A language switch puts its show caption whatever the state ...
        {[this] { window->MenuOsciloscopiClick(); }, "Treure Oscil.loscopi", true},
        {[this] { window->MenuCastellanoClick(); }, "Ver Osciloscopio", true},
        // ... and a click on it keeps the shown window and offers to hide it.
        {[this] { window->MenuOsciloscopiClick(); }, "Treure Oscil.loscopi", true},
        {[this] { window->MenuOsciloscopiClick(); }, "Ver Osciloscopio", false},
        {[this] { window->MenuEnglishClick(); }, "See oscilloscope", false},
        {[this] { window->MenuOsciloscopiClick(); }, "Treure Oscil.loscopi", true},
        {[this] { oscilloscope->close(); }, "See oscilloscope", false},
        {[this] { window->MenuOsciloscopiClick(); }, "Treure Oscil.loscopi", true},
        {[this] { window->MenuOsciloscopi->trigger(); }, "See oscilloscope", false},
    };
    int i = 0;
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(window->MenuOsciloscopi->text().toStdString(), step.caption) << "step " << i;
        EXPECT_EQ(oscilloscope->isVisible(), step.visible) << "step " << i;
        ++i;
    }
}

TEST_F(OscilloscopeItem, CentredFirstThenWhereTheUserLeftIt) {
    window->MenuOsciloscopiClick();
    const QPoint centre = oscilloscope->screen()->availableGeometry().center();
    // The distance is the horizontal plus the vertical offset; the small allowance absorbs
    // rounding when halving sizes.
    EXPECT_LE((oscilloscope->geometry().center() - centre).manhattanLength(), 4);
    oscilloscope->move(40, 30);
    // The first click hides the window and the second shows it again, which must not centre it a
    // second time.
    window->MenuOsciloscopiClick();
    window->MenuOsciloscopiClick();
    EXPECT_EQ(oscilloscope->pos(), QPoint(40, 30));
}
