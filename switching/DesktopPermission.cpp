/*
 * Turns the input's reach into notices for the person and into requests for leave. The constructor
 * and Recheck store what they read, and Pressed goes by that stored value. BeforeRun reads afresh
 * but stores nothing, so after construction Current and Permitted change only through Recheck.
 */
#include "DesktopPermission.h"

#include "InputLog.h"

#include <string>
#include <utility>

namespace {

InputReach::Reach ReadReach(InputReach& input) {
    std::string reason;
    return input.CheckReach(reason);
}

} // namespace

DesktopPermission::DesktopPermission(InputReach& input) : input_(input), reach_(ReadReach(input)) {}

PermissionNotice DesktopPermission::Recheck() {
    reach_ = ReadReach(input_);
    switch (reach_) {
    case Reach::Everywhere: return PermissionNotice::Granted;
    case Reach::Refused: return PermissionNotice::Refused;
    case Reach::Ended: return PermissionNotice::Ended;
    case Reach::NotAnswering: return PermissionNotice::NotAnswering;
    // exchange hands back the old flag: false the first time, so NoPortal is told, then true, so
    // later rechecks give None.
    case Reach::NoPortal:
        // A Run chosen by hand says it again, in its own box.
        return std::exchange(toldNoPortal_, true) ? PermissionNotice::None
                                                  : PermissionNotice::NoPortal;
    case Reach::Asking: // the desktop's own question is on the screen
    case Reach::Nowhere: break;
    }
    return PermissionNotice::None;
}

std::optional<DesktopPermission::Reach> DesktopPermission::BeforeRun() {
    std::string reason;
    const Reach reach = input_.CheckReach(reason);
    if (!reason.empty())
        qCWarning(lcInput).noquote() << "synthetic input:" << QString::fromStdString(reason);
    switch (reach) {
    case Reach::Everywhere:
    case Reach::Asking: return std::nullopt;
    case Reach::Refused:
    case Reach::Ended:
    // AskAgain does not wait for an answer: Run goes on meanwhile, and a changed reach is picked
    // up later by Recheck.
    case Reach::NotAnswering: input_.AskAgain(); return std::nullopt;
    case Reach::Nowhere:
    case Reach::NoPortal: break;
    }
    return reach;
}

void DesktopPermission::Pressed() {
    if (Permitted())
        return;
    qCInfo(lcInput) << "a press was not performed: the desktop does not let input through now";
    if (input_.AskAgainOnPress())
        qCInfo(lcInput) << "a switch asked the desktop again for leave";
}
