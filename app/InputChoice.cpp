#include "InputChoice.h"

#include "Options.h"
#include "UnitEntradaDeSo.h"
#include "UnitPrincipal.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace {

constexpr LocalText MenuText{"Entrada de so", "Entrada de sonido", "Sound input"};
constexpr LocalText DefaultText{"L'entrada per defecte del sistema",
                                "La entrada predeterminada del sistema",
                                "The system's default input"};
constexpr LocalText AbsentText{"%1 (absent)", "%1 (ausente)", "%1 (absent)"};
const QString SourceKey = QStringLiteral("inputSource");

void Choose(TFormPrincipal& form, Options& options, const QString& name) {
    options.SetText(SourceKey, name);
    if (WaveInDriver* driver = UnitEntradaDeSo::CurrentWaveInDriver())
        driver->ChooseSource(name.toStdString());
    if (form.Running) {
        // Stop and Run again, so that listening moves to the chosen source now.
        form.MenuEjecutarClick();
        form.MenuEjecutarClick();
    }
}

void Fill(TFormPrincipal& form, Options& options, QMenu& menu) {
    menu.clear();
    for (QActionGroup* old : menu.findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly))
        delete old;
    auto* group = new QActionGroup(&menu);
    const Language language = form.CurrentLanguage();
    const QString chosen = options.Text(SourceKey);
    const auto add = [&](const QString& text, const QString& name) {
        QAction* item = menu.addAction(text);
        item->setCheckable(true);
        item->setChecked(name == chosen);
        item->setData(name);
        group->addAction(item);
        QObject::connect(item, &QAction::triggered, &menu,
                         [&form, &options, name] { Choose(form, options, name); });
    };
    add(DefaultText.In(language), {});
    bool listed = chosen.isEmpty();
    if (WaveInDriver* driver = UnitEntradaDeSo::CurrentWaveInDriver()) {
        for (const SoundSource& source : driver->ListSources()) {
            const QString name = QString::fromStdString(source.name);
            add(QString::fromStdString(source.description), name);
            listed = listed || name == chosen;
        }
    }
    if (!listed)
        add(AbsentText.In(language).arg(chosen), chosen);
}

} // namespace

void AddInputChooser(TFormPrincipal& form, Options& options) {
    auto* menu = new QMenu(&form);
    menu->setObjectName(QStringLiteral("MenuInputSource"));
    form.AddOptionItem(menu->menuAction(), MenuText);
    if (WaveInDriver* driver = UnitEntradaDeSo::CurrentWaveInDriver())
        driver->ChooseSource(options.Text(SourceKey).toStdString());
    Fill(form, options, *menu);
    // Sources come and go: list them when the person looks.
    QObject::connect(menu, &QMenu::aboutToShow, menu,
                     [&form, &options, menu] { Fill(form, options, *menu); });
}
