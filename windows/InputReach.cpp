// What the main window says about the desktop's leave to send clicks and keys, and about
// characters the keyboard layout cannot type.
#include "InputLog.h"
#include "UnitPrincipal.h"


#include <QLoggingCategory>
#include <QMessageBox>

namespace {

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

constexpr LocalText ReachNoPortal{
    "Aquest escriptori Wayland no ofereix el portal d'escriptori remot (xdg-desktop-portal "
    "amb el mòdul del vostre escriptori): no es poden enviar clics ni tecles.",
    "Este escritorio Wayland no ofrece el portal de escritorio remoto (xdg-desktop-portal "
    "con el módulo de su escritorio): no se pueden enviar clics ni teclas.",
    "This Wayland desktop offers no remote-desktop portal (xdg-desktop-portal with your "
    "desktop's back-end): clicks and key strokes cannot be sent."};

constexpr LocalText CannotType{
    "La distribució de teclat en ús no pot escriure el caràcter «%1»: no s'envia.",
    "La distribución de teclado en uso no puede escribir el carácter «%1»: no se envía.",
    "The keyboard layout in use cannot type the character “%1”: it is not sent."};

} // namespace

bool TFormPrincipal::CheckInputReach() {
    std::string reason;
    const SyntheticInput::Reach reach = input_.CheckReach(reason);
    if (!reason.empty())
        qCWarning(lcInput).noquote() << "synthetic input:" << QString::fromStdString(reason);
    QString text;
    switch (reach) {
    case SyntheticInput::Reach::Everywhere:
    case SyntheticInput::Reach::Asking: // the desktop's own question is on the screen
        return true;
    case SyntheticInput::Reach::Refused:
    case SyntheticInput::Reach::Ended:
        input_.AskAgain();
        return true;
    case SyntheticInput::Reach::Nowhere:
        text = QString::fromUtf8((language_ ? *language_ : Languages::Catalan).reachNowhere);
        break;
    case SyntheticInput::Reach::NoPortal:
        text = ReachNoPortal.In(CurrentLanguage());
        break;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Quilmaro"), text, QMessageBox::Ok, this);
    box.exec();
    return false;
}

void TFormPrincipal::InputReachChanged() {
    std::string reason;
    const SyntheticInput::Reach reach = input_.CheckReach(reason);
    listening_->SetInputPermitted(reach == SyntheticInput::Reach::Everywhere);
    switch (reach) {
    case SyntheticInput::Reach::Everywhere:
        if (reachNotice_)
            reachNotice_->close();
        break;
    case SyntheticInput::Reach::Refused:
    case SyntheticInput::Reach::Ended:
        // Listening that can send nothing stops, so that Run, which asks again, is at hand.
        listening_->Stop();
        ShowReachNotice((reach == SyntheticInput::Reach::Refused ? ReachRefused : ReachEnded)
                            .In(CurrentLanguage()));
        break;
    case SyntheticInput::Reach::NoPortal:
        ShowReachNotice(ReachNoPortal.In(CurrentLanguage()));
        break;
    case SyntheticInput::Reach::Asking:
    case SyntheticInput::Reach::Nowhere:
        break;
    }
}

void TFormPrincipal::TellCannotType(char32_t character) {
    if (!toldUntypeable_.insert(character).second)
        return;
    const char32_t text[] = {character, U'\0'};
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quilmaro"),
                                CannotType.In(CurrentLanguage()).arg(QString::fromUcs4(text)),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Not modal and not taking the keyboard from the application the person works in.
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->show();
}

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
