/*
 * Turns one snapshot of the cloud review screen model into what the recovery card shows. State::of
 * copies the model's values. of decides, for a given instant, whether the card is drawn, its rows
 * and which actions it offers. actionFor maps a choice to the model action, and the title
 * functions give the card's fixed button and dialog texts.
 */
#include "Corvale/cloud-review/ReviewRecoveryCardContent.h"

namespace Corvale {

ReviewRecoveryCardContent::State ReviewRecoveryCardContent::State::of(const BackendMainReviewModel& model)
{
    return State { model.configured(), model.needsResolution(), model.message(), model.busy(), model.retryAfter(),
        model.canCancel(), model.canRetry() };
}

ReviewRecoveryCardContent ReviewRecoveryCardContent::of(const State& state, TimePoint now)
{
    ReviewRecoveryCardContent content;
    // Not configured: every flag stays false and the card is absent.
    if (!state.configured) {
        return content;
    }
    content.drawn = true;
    // Drawn but without rows when there is nothing to resolve and no message.
    if (!state.needsResolution && state.message.isEmpty()) {
        return content;
    }
    content.hasRows = true;
    content.title = state.needsResolution ? QStringLiteral("上次复盘") : QStringLiteral("复盘状态");
    // A review needing resolution but with no message falls back to a fixed sentence.
    content.message = state.message.isEmpty() ? QStringLiteral("上次复盘还没有完成，可以继续查看。") : state.message;
    content.showsProgress = state.busy;
    content.showsActions = state.needsResolution;
    if (content.showsActions) {
        // Disabled while busy and until retryAfter. Its default of TimePoint::min() enables it at
        // once; a retryAfter 30 s ahead keeps it disabled until now reaches it.
        content.actionsEnabled = !state.busy && now >= state.retryAfter;
        content.offersStop = state.canCancel;
        content.offersRetry = state.canRetry;
        // The menu appears only when it would hold at least one item.
        content.offersMenu = state.canCancel || state.canRetry;
    }
    return content;
}

std::optional<BackendMainReviewModel::Action> ReviewRecoveryCardContent::actionFor(Choice choice)
{
    switch (choice) {
    case Choice::continueReview:
        return BackendMainReviewModel::Action::recover;
    case Choice::stop:
        return BackendMainReviewModel::Action::cancel;
    case Choice::confirmResubmit:
        return BackendMainReviewModel::Action::retry;
    case Choice::askToResubmit:
        // askToResubmit only opens the confirmation, so it yields no action.
        break;
    }
    return std::nullopt;
}

QString ReviewRecoveryCardContent::continueTitle()
{
    return QStringLiteral("继续查看");
}

QString ReviewRecoveryCardContent::moreActionsTitle()
{
    return QStringLiteral("更多操作");
}

QString ReviewRecoveryCardContent::stopTitle()
{
    return QStringLiteral("停止本次复盘");
}

QString ReviewRecoveryCardContent::resubmitTitle()
{
    return QStringLiteral("重新提交上次内容…");
}

QString ReviewRecoveryCardContent::confirmationTitle()
{
    return QStringLiteral("重新提交上次的内容？");
}

QString ReviewRecoveryCardContent::confirmationMessage()
{
    return QStringLiteral("将发送上次选中的脱敏文字，不使用后来修改的内容。");
}

QString ReviewRecoveryCardContent::confirmTitle()
{
    return QStringLiteral("确认提交");
}

} // namespace Corvale
