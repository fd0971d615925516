#include "InputChoice.h"

#include "Options.h"
#include "UnitEntradaDeSo.h"
#include "UnitPrincipal.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr LocalText MenuText{"Entrada de so", "Entrada de sonido", "Sound input"};
constexpr LocalText DefaultText{"L'entrada per defecte del sistema",
                                "La entrada predeterminada del sistema",
                                "The system's default input"};
constexpr LocalText AbsentText{"%1 (absent)", "%1 (ausente)", "%1 (absent)"};
constexpr LocalText DefaultNowText{"%1 (per defecte)", "%1 (por defecto)", "%1 (default)"};
constexpr LocalText OneChannelText{"%1 \u2014 un sol canal", "%1 \u2014 un solo canal",
                                   "%1 \u2014 one channel"};
const QString SourceKey = QStringLiteral("inputSource");

void Choose(TFormPrincipal& form, Options& options, const QString& name) {
    options.SetText(SourceKey, name);
    if (WaveInDriver* driver = UnitEntradaDeSo::CurrentWaveInDriver())
        driver->ChooseSource(name.toStdString());
    ListeningController& listening = form.Listening();
    if (!listening.IsStopped()) {
        // Stop (or abandon the open) and Run again, so that listening moves to the
        // chosen source now.
        listening.Stop();
        form.MenuEjecutarClick();
    }
}

// The submenu and the sources last listed: shown at once when it opens, while the server
// is asked afresh without waiting for it.
struct SourceMenu {
    TFormPrincipal& form;
    Options& options;
    QMenu& menu;
    std::vector<SoundSource> listed;
};

void Fill(SourceMenu& source) {
    QMenu& menu = source.menu;
    menu.clear();
    for (QActionGroup* old : menu.findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly))
        delete old;
    auto* group = new QActionGroup(&menu);
    const Language language = source.form.CurrentLanguage();
    const QString chosen = source.options.Text(SourceKey);
    const auto add = [&](const QString& text, const QString& name) {
        QAction* item = menu.addAction(text);
        item->setCheckable(true);
        item->setChecked(name == chosen);
        item->setData(name);
        group->addAction(item);
        QObject::connect(item, &QAction::triggered, &menu,
                         [&form = source.form, &options = source.options, name] {
                             Choose(form, options, name);
                         });
    };
    add(DefaultText.In(language), {});
    bool listed = chosen.isEmpty();
    for (const SoundSource& sound : source.listed) {
        const QString name = QString::fromStdString(sound.name);
        // Which one the system uses now, and which cannot hear the second switch.
        QString text = QString::fromStdString(sound.description);
        if (sound.isDefault)
            text = DefaultNowText.In(language).arg(text);
        if (sound.channels == 1)
            text = OneChannelText.In(language).arg(text);
        add(text, name);
        listed = listed || name == chosen;
    }
    if (!listed)
        add(AbsentText.In(language).arg(chosen), chosen);
}

void ListAndFill(const std::shared_ptr<SourceMenu>& source) {
    WaveInDriver* driver = UnitEntradaDeSo::CurrentWaveInDriver();
    if (!driver)
        return Fill(*source);
    const auto answered = std::make_shared<bool>(false);
    driver->ListSourcesLater(
        &source->menu, [weak = std::weak_ptr(source), answered](std::vector<SoundSource> sources) {
            *answered = true;
            if (const auto menu = weak.lock()) {
                menu->listed = std::move(sources);
                Fill(*menu);
            }
        });
    if (!*answered)
        Fill(*source); // what was listed last, until the server answers
}

} // namespace

void AddInputChooser(TFormPrincipal& form, Options& options) {
    auto* menu = new QMenu(&form);
    menu->setObjectName(QStringLiteral("MenuInputSource"));
    form.AddOptionItem(menu->menuAction(), MenuText);
    if (WaveInDriver* driver = UnitEntradaDeSo::CurrentWaveInDriver())
        driver->ChooseSource(options.Text(SourceKey).toStdString());
    // Owned by the menu's connection, which goes with the menu.
    auto source = std::make_shared<SourceMenu>(SourceMenu{form, options, *menu, {}});
    ListAndFill(source);
    // Sources come and go: list them when the person looks.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [source] { ListAndFill(source); });
}
