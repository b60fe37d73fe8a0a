/*
 * Supplies the recovery alert's fixed texts and decides, from its gates, whether the alert carries
 * a message at all.
 */
#include "Corvale/shell/RecoveryAlert.h"

namespace Corvale {

QString RecoveryAlert::title()
{
    return QString::fromUtf8("继续上次未完成的内容？");
}

QString RecoveryAlert::recoverButtonTitle()
{
    return QString::fromUtf8("继续上次内容");
}

QString RecoveryAlert::discardButtonTitle()
{
    return QString::fromUtf8("不再保留");
}

std::optional<QString> RecoveryAlert::message(bool localDataAccessible,
    const std::optional<QString>& pendingRecoverySummary, bool answerBeingTaken, bool captureUnderWay)
{
    // Any closed gate hides the alert. Otherwise the coordinator's summary passes through, so
    // having no summary also means having no alert.
    if (!localDataAccessible || answerBeingTaken || captureUnderWay) {
        return std::nullopt;
    }
    return pendingRecoverySummary;
}

} // namespace Corvale
