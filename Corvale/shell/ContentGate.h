#pragma once

#include "Corvale/storage/LocalDataAccessStatus.h"

namespace Corvale {

// What a window puts in front of its content, from the account and the
// ownership of the local data. The main window and the Settings window share
// it; the first gate that holds wins.
class ContentGate {
public:
    enum class Kind {
        // "正在确认登录状态…" while the saved sign-in is verified.
        signInCheck,
        // The account page in its sign-in form.
        signInGate,
        // The local data belongs to someone else, or nobody confirmed it yet.
        ownershipGate,
        // The window's own content: the main interface, or the settings.
        content,
    };

    // What the gate reads of the account and ownership models.
    struct Inputs {
        bool isCheckingSession = false;
        bool busy = false;
        bool signedIn = false;
        bool requiresLogin = false;
        LocalDataAccessStatus ownership = LocalDataAccessStatus::unavailable;
    };

    static Kind select(const Inputs& inputs);
};

} // namespace Corvale
