/*
 * Compares each report with the remembered one; only a remembered false followed by true counts as
 * a recovery.
 */
#include "Corvale/shell/NetworkRecoveryPolicy.h"

namespace Corvale {

bool NetworkRecoveryPolicy::update(bool online)
{
    const bool recovered = this->online == false && online;
    this->online = online;
    return recovered;
}

} // namespace Corvale
