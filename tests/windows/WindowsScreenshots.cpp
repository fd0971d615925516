// Takes pictures of every window on a real X server, for a person to look at against
// the intended layout. Usage: windows_screenshots <output directory>
#include "FakeSyntheticInput.h"
#include "FakeWaveIn.h"
#include "SwitchesWindow.h"
#include "UnitDades.h"
#include "UnitEntradaDeSo.h"
#include "UnitOsciloscopi.h"
#include "UnitPrincipal.h"
#include "Unitabout.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

QString outDir;
// Counts the pictures that could not be taken; one is enough to make the exit code 1.
int failures = 0;

// Gives the windows time to be mapped and painted: five rounds of 40 ms, about 200 ms in all. The
// event loop runs during the wait, as a plain sleep would leave the paint events unhandled.
void Settle() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QTimer timer;
        QEventLoop loop;
        QTimer::singleShot(40, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// A failure is counted and the run goes on, so one bad picture does not cost the others.
void Save(const QPixmap& picture, const char* name) {
    const QString path = outDir + "/" + name + ".png";
    if (picture.isNull() || !picture.save(path)) {
        std::fprintf(stderr, "could not take %s\n", name);
        ++failures;
        return;
    }
    std::printf("%s %dx%d\n", qPrintable(path), picture.width(), picture.height());
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Windows are closed along the way, and closing the last one open must not end the application
    // before the remaining pictures.
    QApplication::setQuitOnLastWindowClosed(false);
    outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(outDir);

    FakeWaveIn wave;
    FakeSyntheticInput input;
    // Installed before the main window is built, so that sound blocks come from the calls to
    // Complete below. The two fakes are declared before the window and therefore outlive it.
    UnitEntradaDeSo::SetWaveInDriver(&wave);
    TFormPrincipal window(input);
    TAboutBox about;
    TFormOsciloscopi oscilloscope;
    window.SetAboutBox(&about);
    window.SetOscilloscope(&oscilloscope);
    window.MenuCatalaClick();

    window.show();
    Settle();
    Save(window.grab(), "main-catala");

    // popup returns at once, where exec would wait for a choice and hold up the run.
    window.MenuOptions->menu()->popup(window.mapToGlobal(QPoint(40, 20)));
    Settle();
    Save(window.MenuOptions->menu()->grab(), "menu-opcions");
    window.MenuLanguage->menu()->popup(window.mapToGlobal(QPoint(120, 30)));
    Settle();
    Save(window.MenuLanguage->menu()->grab(), "menu-llengua");
    window.MenuLanguage->menu()->hide();
    window.MenuOptions->menu()->hide();

    window.MenuEjecutarClick(); // the longest bar: "Desactivar" and "Parlant de..."
    Settle();
    Save(window.grab(), "main-catala-running");
    window.MenuEjecutarClick();

    window.MenuCastellanoClick();
    Settle();
    Save(window.grab(), "main-castellano");

    window.MenuEnglishClick();
    // Set before the start, because these controls are disabled once it runs.
    window.RadioButtonEsquerraCaracter->setChecked(true);
    window.EditEsquerraCaracter->setText("a");
    window.MenuEjecutarClick(); // running: the channel controls are disabled
    // One pair of samples around the middle value 127: the upper channel is at 139 and the lower
    // one at rest.
    wave.Complete({127 + 12, 127});
    Settle();
    Save(window.grab(), "main-english-running");

    // A block of two tones for the oscilloscope: a loud upper channel, a quiet lower one.
    std::vector<std::uint8_t> block;
    for (int i = 0; i < 1024; ++i) {
        // Samples alternate, upper then lower, so 1024 pairs make 2048 bytes. Swings of 100 and 25
        // keep the values within 27 to 227 and 102 to 152, which fits a byte.
        block.push_back(static_cast<std::uint8_t>(127 + std::lround(100 * std::sin(i / 12.0))));
        block.push_back(static_cast<std::uint8_t>(127 + std::lround(25 * std::sin(i / 5.0))));
    }
    window.MenuOsciloscopiClick();
    wave.Complete(block);
    Settle();
    Save(oscilloscope.grab(), "oscilloscope");
    window.MenuOsciloscopiClick();
    window.MenuEjecutarClick();

    about.show();
    // Stopped so that the timer cannot change the picture during Settle; further down its handler
    // is called by hand instead.
    about.Timer1->stop();
    Settle();
    Save(about.grab(), "about");
    about.FormClick();
    Settle();
    Save(about.grab(), "about-text-panel");
    about.FormClick();
    about.Panel1Click();
    Settle();
    Save(about.grab(), "about-third-picture");
    about.Image3Click();
    about.Timer1Timer();
    about.Timer1Timer();
    about.CommentsClick();
    Settle();
    Save(about.grab(), "about-slide3-credit");
    about.OKButton->click();

    window.show();
    oscilloscope.show();
    Settle();
    // Window 0 stands for the whole screen, so this shows the windows together, which grabbing a
    // single widget cannot.
    Save(window.screen()->grabWindow(0), "screen");

    // The Switches window with a press under way and every kind of action chooser showing.
    SwitchesWindow switches;
    SwitchOptions options;
    options.threshold = {30, 55};
    options.longPressMs = 800;
    options.extraAction = {ParseSwitchAction("char:a"), ParseSwitchAction("glide")};
    options.longAction = {ParseSwitchAction("pause"), ParseSwitchAction("keys:Ctrl+Z")};
    switches.ShowOptions(options);
    const std::array<std::pair<Language, const char*>, 3> languages{
        {{Language::Catalan, "switches-catala"},
         {Language::Castilian, "switches-castellano"},
         {Language::English, "switches-english"}}};
    for (const auto& [language, name] : languages) {
        switches.SetLanguage(language);
        switches.show();
        // Clears what the language before left on the meters and the test line.
        switches.StartTest();
        // The rest, a short press on the left input held on its meter, a sound under the
        // right input's threshold, and a sound under way on the left.
        for (const auto& [left, right] : std::vector<std::pair<int, int>>{
                 {4, 3}, {5, 4}, {4, 3}, {62, 3}, {71, 3}, {4, 3}, {4, 40}, {4, 3}, {20, 3}})
            switches.ShowPeaks(left, right);
        // Comes after the peaks, because the end of the right input's sound puts a report on the
        // same line, and the press text has to replace it.
        switches.ShowPress(language == Language::English   ? "TOP CHANNEL switch: Character a"
                           : language == Language::Catalan ? "Interruptor del CANAL SUPERIOR: a"
                                                           : "Pulsador del CANAL SUPERIOR: a");
        Settle();
        Save(switches.grab(), name);
    }
    return failures == 0 ? 0 : 1;
}
