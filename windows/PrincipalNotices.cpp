// What the main window tells the person: the desktop's leave to send clicks and keys,
// characters the keyboard layout cannot type, a one-channel sound input. Where each
// notice goes is DesktopNotices'.
#include "DesktopNotices.h"
#include "UnitPrincipal.h"

#include <QMessageBox>

namespace {

// This text and the next two that offer Activar, Elija Activar or Run are for the stopped state;
// TellPermission swaps in the Listening variant of the same notice while the switches are being
// heard.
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

// Not a refusal: the desktop's remote-desktop service is gone or silent, and the program
// asks it again by itself (when it is back, or at the pace of questions).
constexpr LocalText ReachNotAnswering{
    "L'escriptori no respon a aquest programa: de moment no es poden enviar clics ni tecles. "
    "El programa li ho tornarà a demanar tot sol; trieu Activar per tornar-li-ho a demanar "
    "ara.",
    "El escritorio no responde a este programa: de momento no se pueden enviar clics ni "
    "teclas. El programa se lo volverá a pedir por sí solo; elija Activar para volver a "
    "pedírselo ahora.",
    "The desktop is not answering this program: clicks and key strokes cannot be sent for "
    "now. The program will ask it again by itself; choose Run to ask again now."};

// Has no Listening variant, as it offers no way to ask again. PermissionAllowsRun and
// TellPermission both use it.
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

// Differs from ReachEnded only in its last sentence, which names the switches. A change to the
// first sentence belongs in both, in all three languages.
constexpr LocalText ReachEndedListening{
    "L'escriptori ha deixat de permetre que aquest programa enviï clics i tecles. Premeu un "
    "dels interruptors perquè us ho torni a preguntar.",
    "El escritorio ha dejado de permitir que este programa envíe clics y teclas. Pulse uno "
    "de los pulsadores para que se lo vuelva a preguntar.",
    "The desktop has stopped letting this program send clicks and key strokes. Press either "
    "switch to be asked again."};

// A press asks at the input's pace, not at once.
constexpr LocalText ReachNotAnsweringListening{
    "L'escriptori no respon a aquest programa: de moment no es poden enviar clics ni tecles. "
    "El programa li ho tornarà a demanar tot sol; també podeu prémer un dels interruptors "
    "perquè li ho torni a demanar.",
    "El escritorio no responde a este programa: de momento no se pueden enviar clics ni "
    "teclas. El programa se lo volverá a pedir por sí solo; también puede pulsar uno de los "
    "pulsadores para que se lo vuelva a pedir.",
    "The desktop is not answering this program: clicks and key strokes cannot be sent for "
    "now. The program will ask it again by itself; you can also press either switch to have "
    "it asked again."};

// %1 takes the character itself and has to stay in each translation, since QString::arg replaces
// only a marker it finds.
constexpr LocalText CannotType{
    "La distribució de teclat en ús no pot escriure el caràcter «%1»: no s'envia.",
    "La distribución de teclado en uso no puede escribir el carácter «%1»: no se envía.",
    "The keyboard layout in use cannot type the character “%1”: it is not sent."};

// The title of the one-channel box alone; a notification gets only OneChannelText.
constexpr LocalText OneChannelCaption{"Entrada de so d'un sol canal",
                                      "Entrada de sonido de un solo canal",
                                      "One-channel sound input"};
constexpr LocalText OneChannelText{
    "L'entrada de so \u00ab%1\u00bb nom\u00e9s t\u00e9 un canal: el commutador del CANAL "
    "INFERIOR no hi pot funcionar. El del CANAL SUPERIOR continua funcionant.",
    "La entrada de sonido \u00ab%1\u00bb solo tiene un canal: el conmutador del CANAL "
    "INFERIOR no puede funcionar con ella. El del CANAL SUPERIOR sigue funcionando.",
    "The sound input \u201c%1\u201d has only one channel: the DOWN CHANNEL switch cannot work "
    "on it. The TOP CHANNEL switch keeps working."};

} // namespace

// Returns true unless Permission().BeforeRun() names an obstacle. With one, the person has to
// close a box before false is returned, so this belongs to a Run chosen by hand and not to a path
// that must not wait.
bool TFormPrincipal::PermissionAllowsRun() {
    const std::optional<InputReach::Reach> blocked = listening_->Permission().BeforeRun();
    if (!blocked)
        return true;
    // NoPortal has its own explanation; any other obstacle gets the general sentence that input
    // would reach nothing, taken from the Catalan table when language_ is null.
    const QString text =
        *blocked == InputReach::Reach::NoPortal
            ? ReachNoPortal.In(CurrentLanguage())
            : QString::fromUtf8((language_ ? *language_ : Languages::Catalan).reachNowhere);
    // Can live on the stack because exec() does not return until the box is closed.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Quilmaro"), text, QMessageBox::Ok, this);
    box.exec();
    return false;
}

// Turns a permission notice into a text that fits the listening state, and leaves the choice
// between notification and box to notices_. Granted and None return early: the first clears what
// was shown before, the second changes nothing.
void TFormPrincipal::TellPermission(PermissionNotice notice) {
    const QString kind = QStringLiteral("reach");
    const bool listening = !listening_->IsStopped();
    // Points at one of the constants above. The cases that reach the end of the switch each set
    // it, and a new notice must do so too or return, because it is dereferenced below.
    const LocalText* text = nullptr;
    switch (notice) {
    case PermissionNotice::Granted:
        // reachNotice_ is null until a box has first been needed. The notification is withdrawn as
        // well, under the kind it was sent with, so that no outdated refusal stays on the screen.
        if (reachNotice_)
            reachNotice_->close();
        notices_->Withdraw(kind);
        return;
    // Listening goes on: a press of either switch asks again, since a person with two
    // switches cannot choose Run. Stopped, Run asks again.
    case PermissionNotice::Refused:
        text = listening ? &ReachRefusedListening : &ReachRefused;
        break;
    case PermissionNotice::Ended: text = listening ? &ReachEndedListening : &ReachEnded; break;
    case PermissionNotice::NotAnswering:
        text = listening ? &ReachNotAnsweringListening : &ReachNotAnswering;
        break;
    case PermissionNotice::NoPortal: text = &ReachNoPortal; break;
    case PermissionNotice::None: return;
    }
    // The lambda copies the pointer, not the local variable, so it still holds good if it is run
    // after this call. It looks the text up again when run, and so uses the language of that
    // moment.
    notices_->Tell(kind, text->In(CurrentLanguage()), listening,
                   [this, text] { ShowReachNotice(text->In(CurrentLanguage())); });
}

// The set remembers the characters already told, so typing the same one ten times gives one
// notice. The character is recorded before the notice goes out, whichever way it is then shown.
void TFormPrincipal::TellCannotType(char32_t character) {
    if (!toldUntypeable_.insert(character).second)
        return;
    // The closing zero marks the end for fromUcs4, which is called without a length.
    const char32_t text[] = {character, U'\0'};
    const QString message = CannotType.In(CurrentLanguage()).arg(QString::fromUcs4(text));
    // A kind apart from "reach", so the Withdraw in TellPermission does not name these notices.
    notices_->Tell(QStringLiteral("cannot-type"), message, !listening_->IsStopped(),
                   [this, message] {
                       // The window is the parent, so a box still open goes with it; one that is
                       // closed earlier deletes itself. The message is captured by value and keeps
                       // the language in which it was made.
                       auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quilmaro"),
                                                   message, QMessageBox::Ok, this);
                       box->setAttribute(Qt::WA_DeleteOnClose);
                       // Not modal and not taking the keyboard from the application the person
                       // works in.
                       box->setWindowModality(Qt::NonModal);
                       box->setAttribute(Qt::WA_ShowWithoutActivating);
                       box->show();
                   });
}

// Creates the box at the first notice and reuses it afterwards. WA_DeleteOnClose must stay unset
// here: reachNotice_ is used again after a close, both here and in TellPermission.
void TFormPrincipal::ShowReachNotice(const QString& text) {
    if (!reachNotice_) {
        reachNotice_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quilmaro"), text,
                                       QMessageBox::Ok, this);
        reachNotice_->setWindowModality(Qt::NonModal);
        reachNotice_->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    // Needed for the reused box, which still carries the previous notice; for a new one it sets
    // the same text again.
    reachNotice_->setText(text);
    reachNotice_->show();
}

// Only the last description told is remembered. The same input reported twice in a row gives one
// notice, while inputs A, B and A again give three.
void TFormPrincipal::TellOneChannel(const QString& description) {
    if (monoToldFor_ == description)
        return;
    monoToldFor_ = description;
    // The text is made once, before it is handed over, so the notification and the box say the
    // same.
    const QString text = OneChannelText.In(CurrentLanguage()).arg(description);
    notices_->Tell(QStringLiteral("one-channel"), text, !listening_->IsStopped(), [this, text] {
        // Not modal and not activated: the switches' key strokes must keep reaching the
        // application the person works in.
        auto* box = new QMessageBox(QMessageBox::Warning, OneChannelCaption.In(CurrentLanguage()),
                                    text, QMessageBox::Ok, this);
        // Lets the box be found by name among the window's children, whatever the language of its
        // caption.
        box->setObjectName(QStringLiteral("OneChannelBox"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setAttribute(Qt::WA_ShowWithoutActivating);
        box->setModal(false);
        // show() returns at once, unlike the exec() of PermissionAllowsRun, so listening is not
        // held up until someone presses OK.
        box->show();
    });
}
