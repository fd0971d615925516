// What the main window says about the desktop's leave to send clicks and keys, and about
// characters the keyboard layout cannot type.
#include "DesktopNotices.h"
#include "InputLog.h"
#include "UnitPrincipal.h"

#include <QLoggingCategory>
#include <QMessageBox>

namespace {

// Used while listening is stopped, when Run is within reach. The strings follow LocalText's member
// order, Catalan, Castilian, English: all three are plain char pointers, so a swapped pair would
// compile and show the wrong language.
constexpr LocalText ReachRefused{
    "L'escriptori no ha permès que aquest programa enviï clics i tecles. Trieu Activar "
    "perquè us ho torni a preguntar.",
    "El escritorio no ha permitido que este programa envíe clics y teclas. Elija Activar "
    "para que se lo vuelva a preguntar.",
    "The desktop did not allow this program to send clicks and key strokes. Choose Run to "
    "be asked again."};

constexpr LocalText ReachEnded{
    "L'escriptori ha deixat de permetre que aquest programa enviï clics i tecles. Trieu "
    "Activar perquè us ho torni a preguntar.",
    "El escritorio ha dejado de permitir que este programa envíe clics y teclas. Elija "
    "Activar para que se lo vuelva a preguntar.",
    "The desktop has stopped letting this program send clicks and key strokes. Choose Run "
    "to be asked again."};

// Serves both the box of CheckInputReach and the notice of InputReachChanged. It names neither Run
// nor a switch, so the same words fit whether or not the program is listening.
constexpr LocalText ReachNoPortal{
    "Aquest escriptori Wayland no ofereix el portal d'escriptori remot (xdg-desktop-portal "
    "amb el mòdul del vostre escriptori): no es poden enviar clics ni tecles.",
    "Este escritorio Wayland no ofrece el portal de escritorio remoto (xdg-desktop-portal "
    "con el módulo de su escritorio): no se pueden enviar clics ni teclas.",
    "This Wayland desktop offers no remote-desktop portal (xdg-desktop-portal with your "
    "desktop's back-end): clicks and key strokes cannot be sent."};

// While listening the person answers by switch, not by Run.
constexpr LocalText ReachRefusedListening{
    "L'escriptori no ha permès que aquest programa enviï clics i tecles. Premeu un dels "
    "interruptors perquè us ho torni a preguntar.",
    "El escritorio no ha permitido que este programa envíe clics y teclas. Pulse uno de los "
    "pulsadores para que se lo vuelva a preguntar.",
    "The desktop did not allow this program to send clicks and key strokes. Press either "
    "switch to be asked again."};

constexpr LocalText ReachEndedListening{
    "L'escriptori ha deixat de permetre que aquest programa enviï clics i tecles. Premeu un "
    "dels interruptors perquè us ho torni a preguntar.",
    "El escritorio ha dejado de permitir que este programa envíe clics y teclas. Pulse uno "
    "de los pulsadores para que se lo vuelva a preguntar.",
    "The desktop has stopped letting this program send clicks and key strokes. Press either "
    "switch to be asked again."};

// TellCannotType puts the character in place of %1. A translation without the marker would leave
// QString::arg nothing to replace, and the character would go unnamed.
constexpr LocalText CannotType{
    "La distribució de teclat en ús no pot escriure el caràcter «%1»: no s'envia.",
    "La distribución de teclado en uso no puede escribir el carácter «%1»: no se envía.",
    "The keyboard layout in use cannot type the character “%1”: it is not sent."};

} // namespace

// Answers from the reach that input_ reports at this moment. Only Nowhere and NoPortal give false,
// after a box that waits for OK. A question still open gives true, and so does a refused or ended
// permission, which is asked for again here.
bool TFormPrincipal::CheckInputReach() {
    std::string reason;
    const SyntheticInput::Reach reach = input_.CheckReach(reason);
    // Logged before the switch, so that a reason is kept even when the reach found returns true
    // and shows nothing.
    if (!reason.empty())
        qCWarning(lcInput).noquote() << "synthetic input:" << QString::fromStdString(reason);
    QString text;
    switch (reach) {
    case SyntheticInput::Reach::Everywhere:
    case SyntheticInput::Reach::Asking: // the desktop's own question is on the screen
        return true;
    // The answer to the new question is not awaited, so true here does not mean that clicks can be
    // sent yet.
    case SyntheticInput::Reach::Refused:
    case SyntheticInput::Reach::Ended: input_.AskAgain(); return true;
    case SyntheticInput::Reach::Nowhere:
        // language_ may be null; the Catalan table then supplies the text.
        text = QString::fromUtf8((language_ ? *language_ : Languages::Catalan).reachNowhere);
        break;
    case SyntheticInput::Reach::NoPortal: text = ReachNoPortal.In(CurrentLanguage()); break;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Quilmaro"), text, QMessageBox::Ok, this);
    // exec() runs an event loop of its own until the box is closed, so other events of the program
    // are still handled before false is returned.
    box.exec();
    return false;
}

// Brings what depends on the reach into line with a fresh CheckReach: reach_, the permission held
// by listening_, and the notice. Every case leaves the switch by break, so ShowListeningState runs
// last, after these have been updated.
void TFormPrincipal::InputReachChanged() {
    std::string reason;
    reach_ = input_.CheckReach(reason);
    const SyntheticInput::Reach reach = reach_;
    // Asking counts as not permitted: input stays barred until a later call finds Everywhere.
    listening_->SetInputPermitted(reach == SyntheticInput::Reach::Everywhere);
    const QString kind = QStringLiteral("reach");
    const bool listening = !listening_->IsStopped();
    switch (reach) {
    case SyntheticInput::Reach::Everywhere:
        // The earlier notice may have been a box or a desktop notification, so both are taken
        // away. Withdraw must get the same kind that Tell was given.
        if (reachNotice_)
            reachNotice_->close();
        notices_->Withdraw(kind);
        break;
    case SyntheticInput::Reach::Refused:
    case SyntheticInput::Reach::Ended: {
        // Listening goes on: a press of either switch asks again, since a person with two
        // switches cannot choose Run. Stopped, Run asks again.
        const bool refused = reach == SyntheticInput::Reach::Refused;
        // Two questions pick one of four texts: a permission that ended while listening, for
        // example, gives ReachEndedListening, and a refusal while stopped gives ReachRefused.
        const LocalText& text = listening ? (refused ? ReachRefusedListening : ReachEndedListening)
                                          : (refused ? ReachRefused : ReachEnded);
        // The lambda can hold text by reference because it names a constant of this file, which
        // lives as long as the program, and not a local.
        Tell(kind, text.In(CurrentLanguage()),
             [this, &text] { ShowReachNotice(text.In(CurrentLanguage())); });
        break;
    }
    // std::exchange sets toldNoPortal_ and yields its old value: false the first time, so the
    // notice goes out, and true from then on.
    case SyntheticInput::Reach::NoPortal:
        // Said once: a Run chosen by hand says it again in its own box.
        if (!std::exchange(toldNoPortal_, true))
            Tell(kind, ReachNoPortal.In(CurrentLanguage()),
                 [this] { ShowReachNotice(ReachNoPortal.In(CurrentLanguage())); });
        break;
    // These two send no notice and leave an earlier one standing.
    case SyntheticInput::Reach::Asking:
    case SyntheticInput::Reach::Nowhere: break;
    }
    ShowListeningState();
}

// Chooses how a notice reaches the person. While stopped, the box is shown at once; while
// listening, the text is logged and then goes to a notification or, failing that, perhaps to the
// box. showBox is run before this returns or not at all, and is not kept.
void TFormPrincipal::Tell(const QString& kind, const QString& text,
                          const std::function<void()>& showBox) {
    if (listening_->IsStopped()) {
        showBox();
        return;
    }
    qCInfo(lcInput).noquote() << "told the person:" << text;
    if (notices_->Available()) {
        notices_->Show(kind, QStringLiteral("Quilmaro"), text);
        return;
    }
    // No notification service: on X11 a box shown without activation takes no focus;
    // Wayland compositors activate it all the same (Xwayland's windows too), so there the
    // title, the tray and the log say it.
    static const bool wayland =
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
    if (!wayland)
        showBox();
}

// Tells of each character once: insert() reports false in second when the character is already in
// the set. Two tries at «ñ» give one notice, and a later «ç» still gets its own.
void TFormPrincipal::TellCannotType(char32_t character) {
    if (!toldUntypeable_.insert(character).second)
        return;
    // fromUcs4 is given no length, so it reads up to the closing zero.
    const char32_t text[] = {character, U'\0'};
    const QString message = CannotType.In(CurrentLanguage()).arg(QString::fromUcs4(text));
    Tell(QStringLiteral("cannot-type"), message, [this, message] {
        // Built inside the lambda, so no box is made when the notice goes elsewhere. Each
        // character gets a box of its own, which deletes itself when closed.
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quilmaro"), message,
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Not modal and not taking the keyboard from the application the person works in.
        box->setWindowModality(Qt::NonModal);
        box->setAttribute(Qt::WA_ShowWithoutActivating);
        box->show();
    });
}

// Keeps a single box for all reach notices. It is not deleted on close, only hidden, so
// reachNotice_ stays usable and a later notice changes its text and shows it again.
void TFormPrincipal::ShowReachNotice(const QString& text) {
    if (!reachNotice_) {
        reachNotice_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quilmaro"), text,
                                       QMessageBox::Ok, this);
        reachNotice_->setWindowModality(Qt::NonModal);
        reachNotice_->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    reachNotice_->setText(text);
    reachNotice_->show();
}
