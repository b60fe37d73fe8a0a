#include "Corvale/shell/ContentGate.h"

namespace Corvale {

ContentGate::Kind ContentGate::select(const Inputs& inputs)
{
    // An account operation of a signed-in user may still settle an ownership
    // that reads unavailable meanwhile; the ownership gate would flash.
    const bool settlingOwnership
        = inputs.busy && inputs.signedIn && inputs.ownership == LocalDataAccessStatus::unavailable;
    if (inputs.isCheckingSession || settlingOwnership) {
        return Kind::signInCheck;
    }
    if (inputs.requiresLogin) {
        return Kind::signInGate;
    }
    if (inputs.ownership == LocalDataAccessStatus::allowed) {
        return Kind::content;
    }
    return Kind::ownershipGate;
}

} // namespace Corvale
