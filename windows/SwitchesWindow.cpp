/*
 * Builds the window where the switches' thresholds, timing, actions and scanning are set, with
 * live meters and a test line. Each control is tied to one key of the options file, and an edit
 * goes through Change, which emits OptionChanged with the key and the value as text. ShowOptions
 * goes the other way and fills the controls with filling_ set, so that they do not report back
 * what they were just given. Peaks, presses and test results are pushed in through the Show
 * methods. The constructor creates controls mostly without texts, and Retranslate writes those for
 * every language, including the first.
 */
#include "SwitchesWindow.h"

#include "WindowPlacement.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>

namespace {

using namespace SwitchOptionKeys;

// The top of the meter's scale. LevelMeter clamps peaks to it, so a louder one draws as a full
// bar, and screen readers are given it as the maximum.
constexpr int PeakMaximum = 128;

constexpr LocalText WindowTitle{"Interruptors", "Pulsadores", "Switches"};
// In this and the other arrays of two, 0 is the left input or side and 1 the right, the same index
// as in inputs_ and sides_.
constexpr std::array<LocalText, 2> InputCaption{{
    {"Entrada esquerra: el traç de dalt de l'oscil·loscopi",
     "Entrada izquierda: el trazo superior del osciloscopio",
     "Left input: the upper trace of the oscilloscope"},
    {"Entrada dreta: el traç de baix de l'oscil·loscopi",
     "Entrada derecha: el trazo inferior del osciloscopio",
     "Right input: the lower trace of the oscilloscope"},
}};
constexpr std::array<LocalText, 2> MeterCaption{{
    {"Nivell de l'entrada esquerra", "Nivel de la entrada izquierda", "Left input level"},
    {"Nivell de l'entrada dreta", "Nivel de la entrada derecha", "Right input level"},
}};
constexpr std::array<LocalText, 2> ThresholdCaption{{
    {"Llindar de l'entrada esquerra", "Umbral de la entrada izquierda", "Left input threshold"},
    {"Llindar de l'entrada dreta", "Umbral de la entrada derecha", "Right input threshold"},
}};
constexpr std::array<LocalText, 2> LightCaption{{
    {"Estat de l'entrada esquerra", "Estado de la entrada izquierda", "Left input state"},
    {"Estat de l'entrada dreta", "Estado de la entrada derecha", "Right input state"},
}};
constexpr std::array<LocalText, 2> InputName{{
    {"Entrada esquerra", "Entrada izquierda", "Left input"},
    {"Entrada dreta", "Entrada derecha", "Right input"},
}};
// The numbered places are filled in order, the last press and then the quiet level, so a
// translation may move them but must keep both.
constexpr LocalText LevelsText{"darrera pulsació %1, en repòs %2",
                               "última pulsación %1, en reposo %2", "last press %1, quiet %2"};
constexpr LocalText NoPressText{"cap pulsació encara, en repòs %1",
                                "ninguna pulsación todavía, en reposo %1",
                                "no press yet, quiet %1"};
constexpr LocalText PressNumber{"Pulsació %1: %2", "Pulsación %1: %2", "Press %1: %2"};
// The input's name, the peak and the threshold, as in "Left input: peak 12, under the threshold
// 20: nothing".
constexpr LocalText UnderThresholdText{"%1: pic %2, per sota del llindar %3: res",
                                       "%1: pico %2, por debajo del umbral %3: nada",
                                       "%1: peak %2, under the threshold %3: nothing"};
// A peak equal to the threshold is no press: it must rise above it.
constexpr LocalText AtThresholdText{"%1: pic %2, igual al llindar %3 i no per sobre: res",
                                    "%1: pico %2, igual al umbral %3 y no por encima: nada",
                                    "%1: peak %2, at the threshold %3, not above it: nothing"};
constexpr LocalText PressedText{"Premut", "Pulsado", "Pressed"};
constexpr LocalText NotPressedText{"No premut", "No pulsado", "Not pressed"};

constexpr LocalText TimingCaption{"Temps", "Tiempos", "Timing"};
constexpr LocalText AcceptCaption{"Mantenir abans d'acceptar", "Mantener antes de aceptar",
                                  "Hold before accepting"};
constexpr LocalText IgnoreRepeatsCaption{"Ignorar repeticions durant",
                                         "Ignorar repeticiones durante", "Ignore repeats for"};
constexpr LocalText LongPressCaption{"Pulsació llarga a partir de", "Pulsación larga a partir de",
                                     "Long press from"};
// Shown in place of "0 ms" by the boxes where 0 turns the function off.
constexpr LocalText OffText{"desactivada", "desactivada", "off"};
constexpr LocalText LongPressNote{
    "Amb la pulsació llarga activada, una pulsació curta actua quan s'acaba: l'acció normal "
    "s'endarrereix tant com duri la pulsació.",
    "Con la pulsación larga activada, una pulsación corta actúa cuando termina: la acción "
    "normal se retrasa tanto como dure la pulsación.",
    "With a long press set, a short press acts when it ends: the normal action is delayed by "
    "the length of the press."};

// Titles the two groups of actions and also fills the list of the switch that moves, whose entries
// must therefore stay left first.
constexpr std::array<LocalText, 2> SideCaption{{
    {"Costat esquerre (CANAL SUPERIOR)", "Lado izquierdo (CANAL SUPERIOR)",
     "Left side (TOP CHANNEL)"},
    {"Costat dret (CANAL INFERIOR)", "Lado derecho (CANAL INFERIOR)", "Right side (DOWN CHANNEL)"},
}};
constexpr LocalText ExtraCaption{"Acció afegida", "Acción añadida", "Added action"};
constexpr LocalText LongCaption{"Acció de la pulsació llarga", "Acción de la pulsación larga",
                                "Long press action"};
constexpr LocalText CharacterCaption{"Caràcter", "Carácter", "Character"};
constexpr LocalText KeysCaption{"Combinació de tecles", "Combinación de teclas", "Key combination"};
constexpr LocalText GlideCaption{"Velocitat del punter en lliscar",
                                 "Velocidad del puntero al deslizar", "Glide speed"};
constexpr LocalText PixelsPerSecond{" píxels/s", " píxeles/s", " pixels/s"};
constexpr LocalText ScanCaption{"Escombrat", "Barrido", "Scanning"};
constexpr LocalText ScanModeCaption{"Mode", "Modo", "Mode"};
// The options file's values of each mode, in the list's order.
constexpr std::array<std::pair<const char*, LocalText>, 3> ScanModes{{
    {"off",
     {"Desactivat: cada interruptor fa la seva acció", "Desactivado: cada pulsador hace su acción",
      "Off: each switch does its own action"}},
    {"step",
     {"Pas a pas (dos interruptors): un avança, l'altre tria",
      "Paso a paso (dos pulsadores): uno avanza, el otro elige",
      "Step (two switches): one moves, the other chooses"}},
    {"auto",
     {"Automàtic (un interruptor): avança sol, una pulsació tria",
      "Automático (un pulsador): avanza solo, una pulsación elige",
      "Auto (one switch): moves by itself, a press chooses"}},
}};
constexpr LocalText OneChannelScanNote{
    "Amb una entrada de so d'un sol canal els dos interruptors no es distingeixen: el mode "
    "pas a pas hi funciona com l'automàtic.",
    "Con una entrada de sonido de un solo canal los dos pulsadores no se distinguen: el modo "
    "paso a paso funciona como el automático.",
    "On a one-channel sound input the two switches cannot be told apart: step mode works as "
    "auto there."};
constexpr LocalText MoveSideCaption{"Interruptor que avança (pas a pas)",
                                    "Pulsador que avanza (paso a paso)",
                                    "Switch that moves (step)"};
constexpr LocalText MoveRepeatCaption{"Repetició de l'avanç mentre es manté premut",
                                      "Repetición del avance mientras se mantiene pulsado",
                                      "Repeat the move while held, every"};
constexpr LocalText IntervalCaption{"Temps de cada pas (automàtic)",
                                    "Tiempo de cada paso (automático)", "Time on each step (auto)"};
constexpr LocalText LoopsCaption{"Voltes abans de reposar (automàtic)",
                                 "Vueltas antes de reposar (automático)",
                                 "Rounds before resting (auto)"};
constexpr LocalText ScaleCaption{"Mida del panell", "Tamaño del panel", "Panel size"};
constexpr LocalText SpeakCaption{"Dir en veu alta la fila i l'element ressaltats",
                                 "Decir en voz alta la fila y el elemento resaltados",
                                 "Speak the highlighted row and item"};
constexpr LocalText SoundsCaption{"Un so en avançar i un altre en triar",
                                  "Un sonido al avanzar y otro al elegir",
                                  "A sound on each move and another on a choice"};
constexpr LocalText TestCaption{"Prova: què faria ara una pulsació",
                                "Prueba: qué haría ahora una pulsación",
                                "Test: what a press would do now"};

// The items of an action chooser: the options file's value (the prefix alone for the two
// that take a value) and its description.
struct ActionItem {
    // Also the list entry's data: it is reported as the option's value, and Show finds the entry
    // by comparing it with the action's name. It has to match that name exactly.
    const char* value;
    LocalText text;
};
// The text of the entry whose value is empty. Only the choosers of an added action have it, always
// in first place.
constexpr LocalText PanelChoiceText{"El que s'hagi triat a la finestra principal",
                                    "Lo elegido en la ventana principal",
                                    "As chosen in the main window"};
// The final colon matters: DescribeAction tells by it which entries are followed by a value of
// their own.
constexpr const char* CharacterPrefix = "char:";
constexpr const char* KeysPrefix = "keys:";
constexpr std::array<ActionItem, 27> ActionItems{{
    {"none", {"Res", "Nada", "Nothing"}},
    {"leftClick", {"Clic esquerre", "Clic izquierdo", "Left click"}},
    {"rightClick", {"Clic dret", "Clic derecho", "Right click"}},
    {"middleClick", {"Clic del mig", "Clic central", "Middle click"}},
    {"doubleClick", {"Doble clic", "Doble clic", "Double click"}},
    {"dragLock",
     {"Arrossegar: prémer agafa, tornar a prémer deixa anar",
      "Arrastrar: pulsar sujeta, volver a pulsar suelta",
      "Drag lock: a press holds the button, the next lets go"}},
    {"scrollUp", {"Roda del ratolí amunt", "Rueda del ratón arriba", "Scroll up"}},
    {"scrollDown", {"Roda del ratolí avall", "Rueda del ratón abajo", "Scroll down"}},
    {"return", {"Retorn", "Retorno", "Return"}},
    {"space", {"Espai", "Espacio", "Space"}},
    {"tab", {"Tabulador", "Tabulador", "Tab"}},
    {"shiftTab", {"Majúscules+Tabulador", "Mayúsculas+Tabulador", "Shift+Tab"}},
    {"escape", {"Tecla Esc", "Tecla Esc", "Escape"}},
    {"backspace", {"Retrocés", "Retroceso", "Backspace"}},
    {"delete", {"Suprimir", "Suprimir", "Delete"}},
    {"up", {"Cursor amunt", "Cursor arriba", "Up arrow"}},
    {"down", {"Cursor avall", "Cursor abajo", "Down arrow"}},
    {"left", {"Cursor esquerra", "Cursor izquierda", "Left arrow"}},
    {"right", {"Cursor dreta", "Cursor derecha", "Right arrow"}},
    {"pageUp", {"Pàgina amunt", "Página arriba", "Page up"}},
    {"pageDown", {"Pàgina avall", "Página abajo", "Page down"}},
    {"home", {"Inici", "Inicio", "Home"}},
    {"end", {"Fi", "Fin", "End"}},
    {"glide",
     {"Moure el punter: lliscar i aturar", "Mover el puntero: deslizar y parar",
      "Glide the pointer: move and stop"}},
    {"pause",
     {"Pausar o reprendre l'escolta", "Pausar o reanudar la escucha", "Pause or resume listening"}},
    {CharacterPrefix, {"Un caràcter:", "Un carácter:", "A character:"}},
    {KeysPrefix, {"Una combinació de tecles:", "Una combinación de teclas:", "A key combination:"}},
}};

QString Name(const SwitchAction& action) {
    return QString::fromStdString(SwitchActionName(action));
}

// The name of `prefix` + `text` as the options file reads it back, if it is an action.
std::optional<QString> ValidName(const char* prefix, const QString& text) {
    // Parsing the text and naming the result again does two things: what is no action is refused,
    // and what is one is reported in the single spelling that SwitchActionName gives it.
    const auto action = ParseSwitchAction((QString::fromUtf8(prefix) + text).toStdString());
    if (!action)
        return std::nullopt;
    return Name(*action);
}

// Typed digits count once the value is entered, not digit by digit: a half-typed number
// (the 4 of 45) must never reach a switch that is listening.
void TakeTypedValuesWhole(QSpinBox* box) {
    box->setKeyboardTracking(false);
}

// Keeps a wrapped label as tall as its lines at the width it gets. A top-level window's
// layout asks a wrapped label for its height at the label's own preferred width, which
// is wider than the label gets, so its last lines were cut off (and, centred, its first).
class WholeLines final : public QObject {
public:
    // The label owns the object, as its parent, so callers create it and need not keep or delete
    // it.
    WholeLines(QLabel* label, int least) : QObject(label), label_(label), least_(least) {
        label->installEventFilter(this);
    }
    // After the label's text changed.
    static void Fit(QLabel* label) {
        // Setting a text need not resize the label, so the event filter may not notice: whoever
        // changes the text calls this afterwards. On a label without a WholeLines it does nothing.
        // The cast is dynamic because the class has no meta-object for Qt's own search by type.
        for (QObject* child : label->children())
            if (auto* lines = dynamic_cast<WholeLines*>(child))
                lines->Fit();
    }
    // Only listens: false lets the label handle the event as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange)
            Fit();
        return false;
    }

private:
    // Only at a width a layout gave: a label not yet laid out is a hundred pixels wide,
    // and a window does not shrink back from the height that would take.
    void Fit() {
        // WA_Resized is set once the label has been given a size. The minimum is worked out afresh
        // each time, so it goes down again when the text gets shorter, but not under least_.
        if (label_->testAttribute(Qt::WA_Resized))
            label_->setMinimumHeight(std::max(least_, label_->heightForWidth(label_->width())));
    }

    QLabel* label_;
    int least_;
};

// Makes a display widget a tab stop, so that a screen reader's user can reach it too.
void MakeTabStop(QWidget* widget) {
    widget->setFocusPolicy(Qt::TabFocus);
}

} // namespace

// A horizontal bar of a channel's peak with its threshold marked, and the last press's
// peak held on it for a moment: a 200 ms press lasts two blocks, too short to read. It only
// repaints when told a new value, so the meters cost next to nothing at a block's pace,
// and a hold ends by one single-shot timer.
class LevelMeter : public QWidget {
public:
    // How long a press's peak stays drawn after its last rise.
    static constexpr int HoldMs = 3000;

    explicit LevelMeter(QWidget* parent) : QWidget(parent) {
        setMinimumSize(200, 24);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        MakeTabStop(this);
        hold_.setSingleShot(true);
        hold_.setInterval(HoldMs);
        // The timer ends a hold the same way a caller does, with a peak of 0.
        connect(&hold_, &QTimer::timeout, this, [this] { Hold(0); });
    }
    int Value() const { return value_; }
    // The held peak; 0 while none is held.
    int Held() const { return held_; }
    // Values outside the scale are brought to its ends before the comparison, so a run of peaks
    // above the maximum repaints only once.
    void SetValue(int value) {
        value = std::clamp(value, 0, PeakMaximum);
        if (value != value_) {
            value_ = value;
            update();
        }
    }
    void SetThreshold(int threshold) {
        if (threshold != threshold_) {
            threshold_ = threshold;
            update();
        }
    }
    // Holds `peak` from now for HoldMs; 0 lets go at once.
    void Hold(int peak) {
        // A repeated peak starts the time again even when nothing has to be repainted, so the mark
        // stays for HoldMs after the last call.
        peak = std::clamp(peak, 0, PeakMaximum);
        if (peak > 0)
            hold_.start();
        else
            hold_.stop();
        if (peak != held_) {
            held_ = peak;
            update();
        }
    }

protected:
    // Painted from back to front: border and background, the held peak, the live bar, the
    // threshold line, the number. The held peak therefore shows only where it reaches past the
    // live bar.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = rect().adjusted(1, 1, -1, -1);
        painter.fillRect(rect(), palette().color(QPalette::Mid));
        painter.fillRect(area, palette().color(QPalette::Base));
        // Scales a value to the bar's width in whole pixels. In a meter 200 wide the area is 198,
        // and a peak of 64 ends 64 * 198 / 128 = 99 pixels from its left edge.
        const auto x = [&area](int value) {
            return area.left() + value * area.width() / PeakMaximum;
        };
        // Green only above the threshold: a peak equal to it keeps the quiet colour, in line with
        // AtThresholdText.
        const QColor bar = value_ > threshold_ ? QColor(0, 150, 0) : QColor(70, 110, 170);
        // The held press: a pale bar to its peak and a dark edge, behind the live bar.
        if (held_ > 0) {
            painter.fillRect(QRect(area.left(), area.top(), x(held_) - area.left(), area.height()),
                             QColor(150, 215, 150));
            painter.fillRect(QRect(x(held_) - 2, area.top(), 2, area.height()), QColor(0, 90, 0));
        }
        painter.fillRect(QRect(area.left(), area.top(), x(value_) - area.left(), area.height()),
                         bar);
        // The threshold: a peak past this line counts as loud.
        painter.fillRect(QRect(x(threshold_) - 1, rect().top(), 3, rect().height()),
                         QColor(200, 0, 0));
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(area.adjusted(4, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(value_));
        // The meter paints itself entirely, so it must also draw the mark that shows where the
        // keyboard focus is.
        if (hasFocus()) {
            QStyleOptionFocusRect option;
            option.initFrom(this);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
        }
    }

private:
    int value_ = 0;
    // The place of the line until SetThreshold first gives another.
    int threshold_ = TriggerThreshold;
    int held_ = 0;
    QTimer hold_{this};
};

namespace {

// What screen readers see of a meter: a progress bar whose value is the peak. No event is
// sent per peak: fifty announcements a second would drown everything else out.
class LevelMeterAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit LevelMeterAccessible(LevelMeter* meter)
        : QAccessibleWidget(meter, QAccessible::ProgressBar) {}
    // Qt asks here for the value interface; without this answer the meter would be a progress bar
    // with no value to read. The cast is needed because that interface is a second base class, at
    // an address of its own within the object.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Value)
            return QString::number(Meter()->Value());
        return QAccessibleWidget::text(type);
    }
    QVariant currentValue() const override { return Meter()->Value(); }
    // A meter is only read, so a value set by an assistive tool is ignored.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return PeakMaximum; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    // The cast holds because MeterAccessibleFactory creates this object for a LevelMeter only.
    LevelMeter* Meter() const { return static_cast<LevelMeter*>(widget()); }
};

// Called for widgets of every sort, so it answers for meters alone; null leaves the others to Qt's
// own handling. The dynamic cast is what tells a meter from the other plain widgets.
QAccessibleInterface* MeterAccessibleFactory(const QString& className, QObject* object) {
    // The meter has no meta-object of its own: Qt asks for it as a plain widget.
    if (className == QLatin1String("QWidget"))
        if (auto* meter = dynamic_cast<LevelMeter*>(object))
            return new LevelMeterAccessible(meter);
    return nullptr;
}

// Records one key combination by pressing it, as desktop shortcut editors do: recording
// ends at the first combination, since an action sends one.
class CombinationEdit : public QKeySequenceEdit {
public:
    explicit CombinationEdit(QWidget* parent) : QKeySequenceEdit(parent) {
        // A modifier pressed and let go alone leaves the edit empty: show the kept one.
        connect(this, &QKeySequenceEdit::editingFinished, this, [this] { RestoreIfEmpty(); });
    }
    // Called after a combination has been recorded, not when one is set by code. It may be unset.
    std::function<void()> recorded;
    // The combination shown when recording gives nothing usable.
    QKeySequence kept;
    // Does nothing while a combination is shown. When nothing has been kept either, the edit stays
    // empty.
    void RestoreIfEmpty() {
        if (keySequence().isEmpty())
            setKeySequence(kept);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The base class records the key first; what follows works on the sequence that results.
        QKeySequenceEdit::keyPressEvent(event);
        const QKeySequence sequence = keySequence();
        if (sequence.isEmpty())
            return; // a modifier alone, so far
        // Qt's edit would go on collecting further combinations into one sequence. Setting the
        // first one back ends that, and the next press starts a new recording: after Ctrl+K,
        // pressing Ctrl+C gives Ctrl+C and not both.
        setKeySequence(QKeySequence(sequence[0]));
        if (recorded)
            recorded();
    }
    // Leaving the edit in the middle of a recording, with only a modifier pressed, brings back the
    // kept combination.
    void focusOutEvent(QFocusEvent* event) override {
        QKeySequenceEdit::focusOutEvent(event);
        RestoreIfEmpty();
    }
};

} // namespace

// A time that is off (0) or within a range of its own (a long press from 300 ms, the
// scanning's move repeat from 200 ms): stepping jumps between off and the least value,
// and a typed value in between is raised to the least.
class OffOrRangeSpinBox : public QSpinBox {
public:
    OffOrRangeSpinBox(int least, int most, QWidget* parent) : QSpinBox(parent), least_(least) {
        // The range starts at 0 and not at the least time, because off is a value of the box too.
        // Being the minimum, 0 is also where Qt shows the special text.
        setRange(0, most);
        setSingleStep(100);
        setSuffix(QStringLiteral(" ms"));
    }
    // With a least time of 300 and steps of 100: from 0 one step up gives 300 and ten steps 1200;
    // from 350 one step down gives 300, and from 300 it gives 0. The values in between are never
    // reached by stepping.
    void stepBy(int steps) override {
        const int from = value();
        int to = from + steps * singleStep();
        if (from == 0 && steps > 0)
            to = least_ + (steps - 1) * singleStep();
        else if (to < least_)
            to = from > least_ ? least_ : 0;
        setValue(std::clamp(to, 0, maximum()));
        selectAll();
    }
    // A time that is too short is called unfinished, not wrong, so typing can go on: the 2 of 2000
    // is let through but does not count as a value yet.
    QValidator::State validate(QString& text, int& position) const override {
        const QValidator::State state = QSpinBox::validate(text, position);
        if (state == QValidator::Acceptable && TooShort(valueFromText(text)))
            return QValidator::Intermediate;
        return state;
    }
    // Qt calls this when editing ends on a text that is not acceptable. With a least time of 300,
    // "150 ms" becomes "300 ms". It asks QSpinBox's own validate, because the one above would call
    // just these times unfinished.
    void fixup(QString& text) const override {
        QSpinBox::fixup(text);
        int position = 0;
        QString copy = text;
        if (QSpinBox::validate(copy, position) == QValidator::Acceptable &&
            TooShort(valueFromText(copy)))
            text = prefix() + textFromValue(least_) + suffix();
    }
    // A value read from the options file, shown as the box would hold it.
    void Show(int ms) { setValue(ms == 0 ? 0 : std::max(ms, least_)); }

private:
    // 0 is off and so not too short.
    bool TooShort(int ms) const { return ms > 0 && ms < least_; }
    int least_;
};

// One side's choice of action: a list of descriptions, and beside it the character or the
// key combination when the choice takes one. Reports each complete choice by its name.
// Its controls are the parent's own, in a row the parent lays out: on Linux a screen reader
// names a combo box by the labels beside it (its buddy, its group box), never by a
// container's.
class ActionChooser : public QObject {
public:
    // `key` names the controls for lookup: the list gets the key itself, the two edits the key
    // with a suffix. `changed` receives only complete choices. The entries are created with their
    // values alone, and their texts come with Retranslate.
    ActionChooser(bool panelChoice, const char* key, std::function<void(const QString&)> changed,
                  QWidget* parent)
        : QObject(parent), panelChoice_(panelChoice), changed_(std::move(changed)) {
        // Made without a parent: it gets one when the window adds it to a group's grid.
        layout_ = new QHBoxLayout;
        layout_->setContentsMargins(0, 0, 0, 0);
        combo_ = new QComboBox(parent);
        combo_->setObjectName(QString::fromUtf8(key));
        if (panelChoice_)
            combo_->addItem(QString(), QString());
        for (const ActionItem& item : ActionItems)
            combo_->addItem(QString(), QString::fromUtf8(item.value));
        character_ = new QLineEdit(parent);
        character_->setObjectName(QString::fromUtf8(key) + "Character");
        // One character, as the action sends one.
        character_->setMaxLength(1);
        character_->setMaximumWidth(character_->fontMetrics().horizontalAdvance(u'W') * 4);
        keys_ = new CombinationEdit(parent);
        keys_->setObjectName(QString::fromUtf8(key) + "Keys");
        keys_->setMinimumWidth(
            keys_->fontMetrics().horizontalAdvance(QStringLiteral("Ctrl+Alt+Shift+PgDown")) + 16);
        layout_->addWidget(combo_, 1);
        layout_->addWidget(character_);
        layout_->addWidget(keys_, 1);

        // Choosing an entry that needs a character or a combination first shows its edit. It is
        // reported at once only if the edit already holds something usable.
        connect(combo_, &QComboBox::currentIndexChanged, this, [this] {
            ShowEdits();
            Report();
        });
        // The text also changes when Show fills it, while another entry may still be chosen; then
        // there is nothing to report.
        connect(character_, &QLineEdit::textChanged, this, [this] {
            if (Chosen() == QLatin1String(CharacterPrefix))
                Report();
        });
        keys_->recorded = [this] {
            // A combination no action can send (a key without a name of ours) is refused.
            if (!Complete()) {
                // Puts back the last combination that was accepted, so the edit does not show one
                // that was never reported.
                keys_->setKeySequence(keys_->kept);
                return;
            }
            keys_->kept = keys_->keySequence();
            Report();
        };
        // The list chose its first entry before the signal was connected, so the edits are hidden
        // by hand this once.
        ShowEdits();
    }

    QComboBox* Combo() const { return combo_; }
    // The row to lay out, once, in the parent's layout.
    QHBoxLayout* Layout() const { return layout_; }

    // Shows `action`; unset is the panel's choice or, for a long action, none.
    void Show(const std::optional<SwitchAction>& action) {
        // What is shown when there is no action: the empty value of the first entry where the
        // panel's choice is offered, else "none". The branches below replace it.
        QString value = panelChoice_ ? QString() : QStringLiteral("none");
        if (action && action->kind == ActionKind::Character) {
            value = QString::fromUtf8(CharacterPrefix);
            const char32_t text[] = {action->character, U'\0'};
            // The edits are filled before the list's entry changes, because that change makes
            // Complete read them.
            character_->setText(QString::fromUcs4(text));
        } else if (action && action->kind == ActionKind::Keys) {
            value = QString::fromUtf8(KeysPrefix);
            keys_->kept = QKeySequence::fromString(QString::fromStdString(action->keysText),
                                                   QKeySequence::PortableText);
            keys_->setKeySequence(keys_->kept);
        } else if (action) {
            value = Name(*action);
        }
        // An action missing from the list gives -1, which is raised to the first entry. ShowEdits
        // follows because choosing the entry already chosen sends no signal.
        combo_->setCurrentIndex(std::max(0, combo_->findData(value)));
        ShowEdits();
    }

    // Goes through the entries in the order the constructor added them, with the panel's choice
    // shifting the rest by one. Only the texts change, so the chosen entry and its value stay.
    void Retranslate(Language language, const QString& caption) {
        int index = 0;
        if (panelChoice_)
            combo_->setItemText(index++, PanelChoiceText.In(language));
        for (const ActionItem& item : ActionItems)
            combo_->setItemText(index++, item.text.In(language));
        combo_->setAccessibleName(caption);
        // The caption is added because both sides have the same edits: "Character, Added action,
        // Left side (TOP CHANNEL)" tells them apart when spoken.
        character_->setAccessibleName(CharacterCaption.In(language) + ", " + caption);
        keys_->setAccessibleName(KeysCaption.In(language) + ", " + caption);
    }

private:
    QString Chosen() const { return combo_->currentData().toString(); }

    // The name of the chosen action, once what it takes has been given.
    std::optional<QString> Complete() const {
        // Three outcomes: a checked name for a character or a combination, the entry's own value
        // for the rest, and nullopt while something has still to be given. The panel's choice is
        // an empty text, which is a complete answer and is reported.
        const QString chosen = Chosen();
        if (chosen == QLatin1String(CharacterPrefix))
            return ValidName(CharacterPrefix, character_->text());
        if (chosen == QLatin1String(KeysPrefix)) {
            const QKeySequence sequence = keys_->keySequence();
            if (sequence.isEmpty())
                return std::nullopt;
            // Only the first combination counts, written in the portable form, which does not
            // change with the platform or the language.
            return ValidName(KeysPrefix,
                             QKeySequence(sequence[0]).toString(QKeySequence::PortableText));
        }
        return chosen;
    }

    // An incomplete choice is not reported, so the option keeps its earlier value until the
    // character or the combination has been given.
    void Report() {
        if (const auto name = Complete())
            changed_(*name);
    }

    void ShowEdits() {
        character_->setVisible(Chosen() == QLatin1String(CharacterPrefix));
        keys_->setVisible(Chosen() == QLatin1String(KeysPrefix));
    }

    bool panelChoice_;
    std::function<void(const QString&)> changed_;
    QHBoxLayout* layout_ = nullptr;
    QComboBox* combo_ = nullptr;
    QLineEdit* character_ = nullptr;
    CombinationEdit* keys_ = nullptr;
};

namespace {

// The option's key becomes the object name. The caller connects the box and turns keyboard
// tracking off.
QSpinBox* MillisecondsBox(const char* key, int minimum, int maximum, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromUtf8(key));
    box->setRange(minimum, maximum);
    box->setSingleStep(50);
    box->setSuffix(QStringLiteral(" ms"));
    return box;
}

} // namespace

SwitchesWindow::SwitchesWindow(QWidget* parent) : QWidget(parent, Qt::Tool) {
    // A static, so the factory is installed once however many of these windows are created.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(MeterAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;

    // Taller than a laptop's screen with every group open: the whole scrolls when the
    // screen is short, and the window is never made taller than the screen (see showEvent).
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The contents follow the width of the window, which lets the notes wrap. There is no
    // horizontal bar, so sizeHint has to allow for the vertical one.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll_);
    auto* layout = new QVBoxLayout(content);
    auto* inputRow = new QHBoxLayout;
    layout->addLayout(inputRow);
    // In channel order, since the index picks the key and the controls together.
    const std::array<const char*, 2> thresholdKeys{LeftInputThreshold, RightInputThreshold};
    for (std::size_t channel = 0; channel < 2; ++channel) {
        InputControls& input = inputs_[channel];
        // Created under the window; it moves to `content` when a layout of that widget takes it,
        // and so scrolls with the rest.
        input.group = new QGroupBox(this);
        auto* grid = new QGridLayout(input.group);
        input.meter = new LevelMeter(input.group);
        input.meter->setObjectName(QString::fromUtf8(thresholdKeys[channel]) + "Meter");
        input.light = new QLabel(input.group);
        input.light->setObjectName(QString::fromUtf8(thresholdKeys[channel]) + "Light");
        input.light->setAlignment(Qt::AlignCenter);
        // The widest of both states in all three languages, so that neither a press nor a change
        // of language moves the controls beside it.
        int lightWidth = 0;
        for (const LocalText& text : {PressedText, NotPressedText})
            for (Language language : {Language::Catalan, Language::Castilian, Language::English})
                lightWidth = std::max(
                    lightWidth, input.light->fontMetrics().horizontalAdvance(text.In(language)));
        input.light->setMinimumWidth(lightWidth + 16);
        MakeTabStop(input.light);
        input.thresholdLabel = new QLabel(input.group);
        input.slider = new QSlider(Qt::Horizontal, input.group);
        input.slider->setObjectName(QString::fromUtf8(thresholdKeys[channel]) + "Slider");
        input.spin = new QSpinBox(input.group);
        input.spin->setObjectName(QString::fromUtf8(thresholdKeys[channel]));
        input.slider->setRange(MinThreshold, MaxThreshold);
        input.slider->setPageStep(10);
        input.spin->setRange(MinThreshold, MaxThreshold);
        // Applies to typing only: dragging the slider sets the box at each step, and each step is
        // reported.
        TakeTypedValuesWhole(input.spin);
        input.thresholdLabel->setBuddy(input.spin);
        input.levels = new QLabel(input.group);
        input.levels->setObjectName(QString::fromUtf8(thresholdKeys[channel]) + "Levels");
        // A line kept for it from the start: the window must not jump at the first block.
        input.levels->setMinimumHeight(input.levels->fontMetrics().height());
        grid->addWidget(input.meter, 0, 0, 1, 2);
        grid->addWidget(input.light, 0, 2);
        grid->addWidget(input.levels, 1, 0, 1, 3);
        grid->addWidget(input.thresholdLabel, 2, 0);
        grid->addWidget(input.slider, 2, 1);
        grid->addWidget(input.spin, 2, 2);
        grid->setColumnStretch(1, 1);
        inputRow->addWidget(input.group);

        // The spin box holds the value; the slider follows it and moves it.
        connect(input.slider, &QSlider::valueChanged, input.spin, &QSpinBox::setValue);
        // The box and the slider set each other, and it ends there because setting a value already
        // held sends no signal. The meter's line moves even while options are being filled in;
        // only the report in Change is held back.
        connect(input.spin, &QSpinBox::valueChanged, this,
                [this, channel, key = thresholdKeys[channel]](int value) {
                    inputs_[channel].slider->setValue(value);
                    inputs_[channel].meter->SetThreshold(value);
                    Change(key, QString::number(value));
                });
    }

    timingGroup_ = new QGroupBox(this);
    auto* timing = new QGridLayout(timingGroup_);
    acceptLabel_ = new QLabel(timingGroup_);
    accept_ = MillisecondsBox(AcceptMs, 0, MaxTimingMs, timingGroup_);
    ignoreRepeatsLabel_ = new QLabel(timingGroup_);
    ignoreRepeats_ = MillisecondsBox(IgnoreRepeatsMs, 0, MaxTimingMs, timingGroup_);
    longPressLabel_ = new QLabel(timingGroup_);
    // Unlike the two boxes above, this one refuses times between 0 and its least.
    longPress_ = new OffOrRangeSpinBox(MinLongPressMs, MaxLongPressMs, timingGroup_);
    longPress_->setObjectName(QString::fromUtf8(LongPressMs));
    longPressNote_ = new QLabel(timingGroup_);
    longPressNote_->setObjectName(QStringLiteral("longPressNote"));
    longPressNote_->setWordWrap(true);
    new WholeLines(longPressNote_, 0);
    const std::array<std::pair<QLabel*, QSpinBox*>, 3> timingRows{
        {{acceptLabel_, accept_},
         {ignoreRepeatsLabel_, ignoreRepeats_},
         {longPressLabel_, longPress_}}};
    // Row by row the same order as timingRows: moving a row in one and not in the other would
    // report a time under another option's key.
    const std::array<const char*, 3> timingKeys{AcceptMs, IgnoreRepeatsMs, LongPressMs};
    for (std::size_t row = 0; row < 3; ++row) {
        auto [label, box] = timingRows[row];
        label->setBuddy(box);
        TakeTypedValuesWhole(box);
        timing->addWidget(label, static_cast<int>(row), 0);
        timing->addWidget(box, static_cast<int>(row), 1);
        connect(box, &QSpinBox::valueChanged, this,
                [this, key = timingKeys[row]](int value) { Change(key, QString::number(value)); });
    }
    timing->addWidget(longPressNote_, 3, 0, 1, 2);
    timing->setColumnStretch(0, 1);
    layout->addWidget(timingGroup_);

    auto* sideRow = new QHBoxLayout;
    layout->addLayout(sideRow);
    // For each side, the key of the added action and then that of the long press.
    const std::array<std::pair<const char*, const char*>, 2> actionKeys{
        {{LeftExtraAction, LeftLongAction}, {RightExtraAction, RightLongAction}}};
    for (std::size_t side = 0; side < 2; ++side) {
        SideControls& controls = sides_[side];
        controls.group = new QGroupBox(this);
        auto* grid = new QGridLayout(controls.group);
        const auto [extraKey, longKey] = actionKeys[side];
        controls.extraLabel = new QLabel(controls.group);
        // True offers the choice made in the main window as the first entry. The long press below
        // has no such entry, so without an action it shows "none".
        controls.extra = new ActionChooser(
            true, extraKey, [this, key = extraKey](const QString& value) { Change(key, value); },
            controls.group);
        controls.longLabel = new QLabel(controls.group);
        controls.longAction = new ActionChooser(
            false, longKey, [this, key = longKey](const QString& value) { Change(key, value); },
            controls.group);
        // The buddy label is what gives the list its name in a screen reader, so it must point to
        // the list and not to the chooser, which is no widget.
        controls.extraLabel->setBuddy(controls.extra->Combo());
        controls.longLabel->setBuddy(controls.longAction->Combo());
        grid->addWidget(controls.extraLabel, 0, 0);
        grid->addLayout(controls.extra->Layout(), 1, 0);
        grid->addWidget(controls.longLabel, 2, 0);
        grid->addLayout(controls.longAction->Layout(), 3, 0);
        sideRow->addWidget(controls.group);
    }

    auto* glideRow = new QHBoxLayout;
    layout->addLayout(glideRow);
    glideLabel_ = new QLabel(this);
    glideSpeed_ = new QSpinBox(this);
    glideSpeed_->setObjectName(QString::fromUtf8(GlideSpeed));
    glideSpeed_->setRange(MinGlideSpeed, MaxGlideSpeed);
    glideSpeed_->setSingleStep(10);
    TakeTypedValuesWhole(glideSpeed_);
    glideLabel_->setBuddy(glideSpeed_);
    glideRow->addWidget(glideLabel_, 1);
    glideRow->addWidget(glideSpeed_);
    connect(glideSpeed_, &QSpinBox::valueChanged, this,
            [this](int value) { Change(GlideSpeed, QString::number(value)); });

    CreateScanControls(layout);

    testLabel_ = new QLabel(this);
    testResult_ = new QLabel(this);
    testResult_->setObjectName(QStringLiteral("testResult"));
    testResult_->setFrameShape(QFrame::StyledPanel);
    testResult_->setWordWrap(true);
    // Two lines are kept even while there is no result, and WholeLines treats them as its least
    // height, so the first short results do not move the window.
    testResult_->setMinimumHeight(testResult_->fontMetrics().height() * 2);
    new WholeLines(testResult_, testResult_->minimumHeight());
    testResult_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    // After the interaction flags and not before, because setting those changes the label's focus
    // policy.
    MakeTabStop(testResult_);
    layout->addWidget(testLabel_);
    layout->addWidget(testResult_);
    layout->addStretch(1);
    // Set once its layout is filled; the scroll area owns the contents from here.
    scroll_->setWidget(content);
    outer->addWidget(scroll_);

    // The controls start from the default options without reporting them as changes. Retranslate
    // comes last, when every control it writes to exists.
    filling_ = true;
    ShowOptions(SwitchOptions{});
    filling_ = false;
    Retranslate();
}

void SwitchesWindow::SetLanguage(Language language) {
    language_ = language;
    Retranslate();
}

// Fills each control from `options` and leaves OptionChanged silent meanwhile. The controls' own
// signals still run, so the sliders, the threshold lines and the edits follow.
void SwitchesWindow::ShowOptions(const SwitchOptions& options) {
    // The earlier value is kept and put back at the end, so that a call made while filling is
    // already on, as in the constructor, does not switch reporting on too early.
    const bool wasFilling = std::exchange(filling_, true);
    for (std::size_t channel = 0; channel < 2; ++channel)
        inputs_[channel].spin->setValue(options.threshold[channel]);
    accept_->setValue(options.acceptMs);
    ignoreRepeats_->setValue(options.ignoreRepeatsMs);
    // Show and not setValue: a time between 0 and the least would otherwise be displayed although
    // the box does not accept it when typed.
    longPress_->Show(options.longPressMs);
    for (std::size_t side = 0; side < 2; ++side) {
        sides_[side].extra->Show(options.extraAction[side]);
        sides_[side].longAction->Show(options.longAction[side]);
    }
    glideSpeed_->setValue(options.glideSpeed);
    const ScanSettings& scan = options.scan;
    // The mode's number is used as the place in the list, so ScanModes must stay in the order of
    // the enumeration.
    scan_.mode->setCurrentIndex(static_cast<int>(scan.mode));
    scan_.moveSide->setCurrentIndex(scan.moveSide == ChannelSide::Left ? 0 : 1);
    scan_.moveRepeat->Show(scan.moveRepeatMs);
    scan_.interval->setValue(scan.intervalMs);
    scan_.loops->setValue(scan.loops);
    scan_.scale->setValue(scan.panelScale);
    scan_.speak->setChecked(scan.speak);
    scan_.sounds->setChecked(scan.sounds);
    // Called directly because choosing the mode already shown sends no signal, and the note would
    // keep its earlier state.
    ShowScanNote();
    filling_ = wasFilling;
}

void SwitchesWindow::CreateScanControls(QBoxLayout* layout) {
    scan_.group = new QGroupBox(this);
    auto* grid = new QGridLayout(scan_.group);
    // Adds a label and its control on the next free row, so the order of the calls is the order on
    // screen. An empty grid already counts one row, so the first pair goes to row 1.
    const auto row = [grid](QLabel* label, QWidget* control) {
        const int at = grid->rowCount();
        label->setBuddy(control);
        grid->addWidget(label, at, 0);
        grid->addWidget(control, at, 1);
    };
    // Gives the control its option's key as object name and returns it, so that it can be named
    // while it is being placed.
    const auto named = [](QWidget* control, const char* key) {
        control->setObjectName(QString::fromUtf8(key));
        return control;
    };

    scan_.modeLabel = new QLabel(scan_.group);
    scan_.mode = new QComboBox(scan_.group);
    // The value from the options file goes in as data and is what gets reported; the text is
    // written by Retranslate.
    for (const auto& [value, text] : ScanModes)
        scan_.mode->addItem(QString(), QString::fromUtf8(value));
    row(scan_.modeLabel, named(scan_.mode, ScanModeKey));
    scan_.note = new QLabel(scan_.group);
    scan_.note->setObjectName(QStringLiteral("scanOneChannelNote"));
    scan_.note->setWordWrap(true);
    new WholeLines(scan_.note, 0);
    grid->addWidget(scan_.note, grid->rowCount(), 0, 1, 2);

    scan_.moveSideLabel = new QLabel(scan_.group);
    scan_.moveSide = new QComboBox(scan_.group);
    // Left first, as ShowOptions picks entry 0 for the left side and Retranslate names the entries
    // from SideCaption.
    scan_.moveSide->addItem(QString(), QStringLiteral("left"));
    scan_.moveSide->addItem(QString(), QStringLiteral("right"));
    row(scan_.moveSideLabel, named(scan_.moveSide, ScanMoveSide));
    scan_.moveRepeatLabel = new QLabel(scan_.group);
    scan_.moveRepeat = new OffOrRangeSpinBox(MinScanMoveRepeatMs, MaxScanMoveRepeatMs, scan_.group);
    row(scan_.moveRepeatLabel, named(scan_.moveRepeat, ScanMoveRepeatMs));

    scan_.intervalLabel = new QLabel(scan_.group);
    scan_.interval =
        MillisecondsBox(ScanIntervalMs, MinScanIntervalMs, MaxScanIntervalMs, scan_.group);
    row(scan_.intervalLabel, scan_.interval);
    scan_.loopsLabel = new QLabel(scan_.group);
    scan_.loops = new QSpinBox(scan_.group);
    scan_.loops->setRange(MinScanLoops, MaxScanLoops);
    row(scan_.loopsLabel, named(scan_.loops, ScanLoops));
    scan_.scaleLabel = new QLabel(scan_.group);
    scan_.scale = new QDoubleSpinBox(scan_.group);
    scan_.scale->setRange(MinScanPanelScale, MaxScanPanelScale);
    scan_.scale->setSingleStep(0.25);
    scan_.scale->setDecimals(2);
    scan_.scale->setSuffix(QStringLiteral(" \u00d7"));
    row(scan_.scaleLabel, named(scan_.scale, ScanPanelScale));
    // The same rule as TakeTypedValuesWhole, written out because the scale is a QDoubleSpinBox and
    // that helper takes a QSpinBox.
    for (QAbstractSpinBox* box : std::initializer_list<QAbstractSpinBox*>{
             scan_.moveRepeat, scan_.interval, scan_.loops, scan_.scale})
        box->setKeyboardTracking(false);

    scan_.speak = new QCheckBox(scan_.group);
    grid->addWidget(named(scan_.speak, ScanSpeak), grid->rowCount(), 0, 1, 2);
    scan_.sounds = new QCheckBox(scan_.group);
    grid->addWidget(named(scan_.sounds, ScanSounds), grid->rowCount(), 0, 1, 2);
    grid->setColumnStretch(0, 1);
    layout->addWidget(scan_.group);

    // Connected after the entries were added, so filling the list reports nothing.
    connect(scan_.mode, &QComboBox::currentIndexChanged, this, [this] {
        ShowScanNote();
        Change(ScanModeKey, scan_.mode->currentData().toString());
    });
    connect(scan_.moveSide, &QComboBox::currentIndexChanged, this,
            [this] { Change(ScanMoveSide, scan_.moveSide->currentData().toString()); });
    const std::array<std::pair<QSpinBox*, const char*>, 3> numbers{
        {{scan_.moveRepeat, ScanMoveRepeatMs},
         {scan_.interval, ScanIntervalMs},
         {scan_.loops, ScanLoops}}};
    for (const auto& [box, key] : numbers)
        connect(box, &QSpinBox::valueChanged, this,
                [this, key = key](int value) { Change(key, QString::number(value)); });
    // QString::number writes a point whatever the system's language and drops needless zeros, so
    // 1.25 is reported as "1.25" and 1.00 as "1". The box's own text may use a comma and carries a
    // suffix.
    connect(scan_.scale, &QDoubleSpinBox::valueChanged, this,
            [this](double value) { Change(ScanPanelScale, QString::number(value)); });
    for (const auto& [box, key] :
         {std::pair{scan_.speak, ScanSpeak}, std::pair{scan_.sounds, ScanSounds}})
        connect(box, &QCheckBox::toggled, this, [this, key = key](bool on) {
            Change(key, on ? QStringLiteral("true") : QStringLiteral("false"));
        });
}

void SwitchesWindow::ShowScanNote() {
    // Said where step mode is chosen: a one-channel input scans as auto.
    scan_.note->setVisible(scan_.mode->currentData().toString() == QLatin1String("step"));
}

// Takes one block's peak for each input. The meter is updated at every call, the texts only when
// something in them has changed, so a stream of quiet blocks does not keep rewriting labels.
void SwitchesWindow::ShowPeaks(std::int32_t left, std::int32_t right) {
    const std::array<std::int32_t, 2> peaks{left, right};
    for (std::size_t channel = 0; channel < 2; ++channel) {
        InputControls& input = inputs_[channel];
        input.meter->SetValue(peaks[channel]);
        // The threshold as the box holds it: a number still being typed does not count yet.
        const std::int32_t threshold = input.spin->value();
        // Read before Block, which may change it; comparing the two tells whether the line of
        // levels is out of date.
        const std::optional<std::int32_t> quiet = input.heard.Quiet();
        const ChannelLevels::Heard heard = input.heard.Block(peaks[channel], threshold);
        // Without a last press this is 0, which lets go of the held mark.
        if (heard.pressChanged)
            input.meter->Hold(input.heard.LastPress().value_or(0));
        if (heard.pressChanged || input.heard.Quiet() != quiet)
            ShowLevels(channel);
        // A sound that was heard but made no press is explained in the test line. With a threshold
        // of 20, a peak of 18 gives "under the threshold" and one of 20 "at the threshold, not
        // above it".
        if (heard.underThreshold)
            ShowTestResult(
                (*heard.underThreshold < threshold ? UnderThresholdText : AtThresholdText)
                    .In(language_)
                    .arg(InputName[channel].In(language_))
                    .arg(*heard.underThreshold)
                    .arg(threshold));
    }
}

// Until a quiet level is known the line stays empty. After that it shows the quiet level, with the
// last press in front once there is one.
void SwitchesWindow::ShowLevels(std::size_t channel) {
    const ChannelLevels& heard = inputs_[channel].heard;
    QString text;
    if (const auto quiet = heard.Quiet()) {
        const auto press = heard.LastPress();
        text = press ? LevelsText.In(language_).arg(*press).arg(*quiet)
                     : NoPressText.In(language_).arg(*quiet);
    }
    inputs_[channel].levels->setText(text);
    // Screen readers hear it with the meter, which is the tab stop.
    inputs_[channel].meter->setAccessibleDescription(text);
}

// Only an input whose state has changed is redrawn, since ShowLight sets a style sheet each time
// and that is costly to repeat.
void SwitchesWindow::ShowPressed(bool leftInput, bool rightInput) {
    const std::array<bool, 2> pressed{leftInput, rightInput};
    for (std::size_t channel = 0; channel < 2; ++channel) {
        if (inputs_[channel].pressed == pressed[channel])
            continue;
        inputs_[channel].pressed = pressed[channel];
        ShowLight(channel);
    }
}

// The label's accessible name is the caption of the test, so the result itself is given as the
// description. The height is fitted after the text is in.
void SwitchesWindow::ShowTestResult(const QString& text) {
    testResult_->setText(text);
    WholeLines::Fit(testResult_);
    testResult_->setAccessibleDescription(text);
}

// The number goes in first and the text last: a description that itself holds "%1" is then left as
// it is.
void SwitchesWindow::ShowPress(const QString& text) {
    ShowTestResult(PressNumber.In(language_).arg(++presses_).arg(text));
}

// Begins a test from nothing: the count, the result, the levels heard and the held marks. The
// levels are reset before ShowLevels, which writes what is left of them.
void SwitchesWindow::StartTest() {
    presses_ = 0;
    ShowTestResult({});
    for (std::size_t channel = 0; channel < 2; ++channel) {
        inputs_[channel].heard.Reset();
        inputs_[channel].meter->Hold(0);
        ShowLevels(channel);
    }
}

// Sized and placed beside the main window on the first show only; later the window opens where the
// person left it.
void SwitchesWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!std::exchange(placed_, true)) {
        adjustSize();
        if (const QWidget* main = parentWidget())
            PlaceBeside(*this, *main);
    }
}

QSize SwitchesWindow::sizeHint() const {
    // All of the contents where the screen has room for them, else the screen's height with
    // the rest a scroll away (room left for the title bar).
    QSize want = scroll_->widget()->sizeHint();
    // Room for the vertical bar is added whether or not it will show. Otherwise it would cover
    // part of the contents, which cannot be scrolled sideways.
    want.rwidth() += scroll_->verticalScrollBar()->sizeHint().width();
    if (const QScreen* where = (parentWidget() ? parentWidget() : this)->screen()) {
        const QRect room = where->availableGeometry();
        constexpr int titleBar = 40;
        // On a screen with 768 pixels free the height stops at 728.
        want.setHeight(std::min(want.height(), room.height() - titleBar));
        want.setWidth(std::min(want.width(), room.width()));
    }
    return want;
}

// Letting go of the held marks also stops their timers.
void SwitchesWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Nothing of the window's runs while it is closed.
    for (InputControls& input : inputs_)
        input.meter->Hold(0);
}

// Every control reports through here, which is why filling_ is tested in this one place. A new
// control connected straight to OptionChanged would report values while they are being filled in.
void SwitchesWindow::Change(const char* key, const QString& value) {
    if (!filling_)
        emit OptionChanged(QString::fromUtf8(key), value);
}

// Writes the state as text, as description and as colours. It runs on a change of state and on a
// change of language.
void SwitchesWindow::ShowLight(std::size_t channel) {
    InputControls& input = inputs_[channel];
    const QString state = (input.pressed ? PressedText : NotPressedText).In(language_);
    input.light->setText(state);
    input.light->setAccessibleDescription(state);
    // Colour and text together: the text says it to those who cannot tell the colours.
    input.light->setStyleSheet(
        input.pressed ? QStringLiteral("QLabel { background: #1b7a1b; color: white; }"
                                       "QLabel:focus { border: 2px solid palette(highlight); }")
                      : QStringLiteral("QLabel { background: palette(mid); color: palette(text); }"
                                       "QLabel:focus { border: 2px solid palette(highlight); }"));
}

// Writes every fixed text and accessible name again and touches no value. The state and levels of
// the inputs are rebuilt from what is stored, so they change language too.
void SwitchesWindow::Retranslate() {
    const Language language = language_;
    setWindowTitle(WindowTitle.In(language));
    for (std::size_t channel = 0; channel < 2; ++channel) {
        InputControls& input = inputs_[channel];
        input.group->setTitle(InputCaption[channel].In(language));
        input.meter->setAccessibleName(MeterCaption[channel].In(language));
        input.thresholdLabel->setText(ThresholdCaption[channel].In(language));
        input.slider->setAccessibleName(ThresholdCaption[channel].In(language));
        input.spin->setAccessibleName(ThresholdCaption[channel].In(language));
        input.light->setAccessibleName(LightCaption[channel].In(language));
        ShowLight(channel);
        ShowLevels(channel);
    }
    timingGroup_->setTitle(TimingCaption.In(language));
    const std::array<std::tuple<QLabel*, QSpinBox*, LocalText>, 3> timingRows{
        {{acceptLabel_, accept_, AcceptCaption},
         {ignoreRepeatsLabel_, ignoreRepeats_, IgnoreRepeatsCaption},
         {longPressLabel_, longPress_, LongPressCaption}}};
    for (const auto& [label, box, caption] : timingRows) {
        label->setText(caption.In(language));
        box->setAccessibleName(caption.In(language));
    }
    // Qt shows this text at the box's minimum, which is 0. The other two times also go down to 0
    // but show it as "0 ms".
    longPress_->setSpecialValueText(OffText.In(language));
    longPressNote_->setText(LongPressNote.In(language));
    WholeLines::Fit(longPressNote_);
    for (std::size_t side = 0; side < 2; ++side) {
        SideControls& controls = sides_[side];
        const QString sideCaption = SideCaption[side].In(language);
        controls.group->setTitle(sideCaption);
        controls.extraLabel->setText(ExtraCaption.In(language));
        // The side is added to the accessible names, as both groups carry the same captions.
        controls.extra->Retranslate(language, ExtraCaption.In(language) + ", " + sideCaption);
        controls.longLabel->setText(LongCaption.In(language));
        controls.longAction->Retranslate(language, LongCaption.In(language) + ", " + sideCaption);
    }
    glideLabel_->setText(GlideCaption.In(language));
    glideSpeed_->setAccessibleName(GlideCaption.In(language));
    glideSpeed_->setSuffix(PixelsPerSecond.In(language));
    scan_.group->setTitle(ScanCaption.In(language));
    // By position, so the entries must be in the order of ScanModes, as CreateScanControls added
    // them.
    for (std::size_t i = 0; i < ScanModes.size(); ++i)
        scan_.mode->setItemText(static_cast<int>(i), ScanModes[i].second.In(language));
    scan_.note->setText(OneChannelScanNote.In(language));
    WholeLines::Fit(scan_.note);
    for (std::size_t side = 0; side < 2; ++side)
        scan_.moveSide->setItemText(static_cast<int>(side), SideCaption[side].In(language));
    // A list of plain widgets, as it mixes lists and number boxes. The two check boxes are not in
    // it, because their own text is their name.
    const std::array<std::tuple<QLabel*, QWidget*, LocalText>, 6> scanRows{
        {{scan_.modeLabel, scan_.mode, ScanModeCaption},
         {scan_.moveSideLabel, scan_.moveSide, MoveSideCaption},
         {scan_.moveRepeatLabel, scan_.moveRepeat, MoveRepeatCaption},
         {scan_.intervalLabel, scan_.interval, IntervalCaption},
         {scan_.loopsLabel, scan_.loops, LoopsCaption},
         {scan_.scaleLabel, scan_.scale, ScaleCaption}}};
    for (const auto& [label, control, caption] : scanRows) {
        label->setText(caption.In(language));
        control->setAccessibleName(caption.In(language) + QStringLiteral(", ") +
                                   ScanCaption.In(language));
    }
    scan_.moveRepeat->setSpecialValueText(OffText.In(language));
    scan_.speak->setText(SpeakCaption.In(language));
    scan_.sounds->setText(SoundsCaption.In(language));
    testLabel_->setText(TestCaption.In(language));
    testResult_->setAccessibleName(TestCaption.In(language));
}

// Works on the action's name: "leftClick" matches an entry exactly, while "char:a" matches the
// prefix and gives "A character: a". A name without an entry is returned as it is.
QString DescribeAction(const SwitchAction& action, Language language) {
    const std::string name = SwitchActionName(action);
    for (const ActionItem& item : ActionItems) {
        const std::string_view value = item.value;
        if (name == value)
            return item.text.In(language);
        // Only entries that end in a colon may match by their beginning; otherwise the entry
        // "left" would also fit names such as "leftClick".
        if (value.ends_with(':') && name.starts_with(value))
            return item.text.In(language) + QLatin1Char(' ') +
                   QString::fromStdString(name.substr(value.size()));
    }
    return QString::fromStdString(name);
}

// Uses the caption from the main window's texts for this kind of action, and the description from
// this window's list when there is none.
QString DescribePanelChoice(const SwitchAction& action, Language language) {
    const char* caption = PanelCaption(Languages::TextsOf(language), action.kind);
    if (!caption)
        return DescribeAction(action, language);
    QString text = QString::fromUtf8(caption);
    if (action.kind == ActionKind::Character) {
        text += QLatin1Char(' ');
        // A character of 0 means that none is set, so only the caption is given. The length of 1
        // is passed because no zero follows the character.
        if (action.character != 0)
            text += QString::fromUcs4(&action.character, 1);
    }
    return text;
}
