/*
 * Relays the backend account model's changed signal as ShellAccount::changed, so windows follow
 * every model change.
 */
#include "Corvale/shell/LiveShellAccount.h"

namespace Corvale {

LiveShellAccount::LiveShellAccount(account::BackendAccountModel& model, QObject* parent)
    : ShellAccount(parent)
    , model_(model)
{
    connect(&model_, &account::BackendAccountModel::changed, this, &ShellAccount::changed);
}

} // namespace Corvale
