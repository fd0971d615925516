#pragma once

#include "FakeSyntheticInput.h"
#include "FakeWaveIn.h"
#include "UnitDades.h"
#include "UnitDadesReset.h"
#include "UnitEntradaDeSo.h"
#include "UnitOsciloscopi.h"
#include "UnitPrincipal.h"
#include "Unitabout.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// What one message box said before a test dismissed it.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* owner = nullptr;
    QString informative; // the line below the text
};

// Dismisses every modal message box as soon as it is up, noting what it said.
class BoxWatcher {
public:
    BoxWatcher() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            seen.push_back({box->windowTitle(), box->text(), box->icon(),
                            box->parentWidget(), box->informativeText()});
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        });
        timer_.start();
    }
    std::vector<SeenBox> seen;

private:
    QTimer timer_;
};

// A main window over the fakes, in Catalan as start-up leaves it; its sound input is new
// with it.
class MainWindowFixture : public testing::Test {
protected:
    void SetUp() override {
        ResetUnitDades();
        UnitEntradaDeSo::SetWaveInDriver(&wave);
        window = std::make_unique<TFormPrincipal>(input);
        oscilloscope = std::make_unique<TFormOsciloscopi>();
        window->SetOscilloscope(oscilloscope.get());
        window->MenuCatalaClick();
    }
    void TearDown() override {
        oscilloscope.reset();
        window.reset();
        UnitEntradaDeSo::SetWaveInDriver(nullptr);
    }
    // Lets every posted block event reach the window.
    static void Deliver() { QCoreApplication::processEvents(); }

    int Count(const std::string& call) const {
        int n = 0;
        for (const auto& c : wave.calls)
            n += c.what == call;
        return n;
    }

    FakeWaveIn wave;
    FakeSyntheticInput input;
    std::unique_ptr<TFormPrincipal> window;
    std::unique_ptr<TFormOsciloscopi> oscilloscope;
};
