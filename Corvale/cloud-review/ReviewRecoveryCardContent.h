#pragma once

#include "Corvale/cloud-review/BackendMainReviewModel.h"
#include "Platform/Clock.h"

#include <QString>

#include <chrono>
#include <optional>

namespace Corvale {

class BackendMainReviewModel;

// What the review recovery card shows and offers, as a function of the cloud
// review screen model at one instant. The card's widget renders this and
// forwards the user's choices to the workday coordinator; it holds no rule
// of its own. It asks again every refreshInterval while the action row is
// shown, so a rate-limit wait ends on screen within a second.
struct ReviewRecoveryCardContent {
    using TimePoint = Platform::Clock::TimePoint;

    // What the card reads of the screen model.
    struct State {
        bool configured = false;
        bool needsResolution = false;
        QString message = {};
        bool busy = false;
        TimePoint retryAfter = TimePoint::min();
        bool canCancel = false;
        bool canRetry = false;

        static State of(const BackendMainReviewModel& model);
    };

    // The user's choices on the card.
    enum class Choice {
        // "继续查看"
        continueReview,
        // "停止本次复盘" in the menu
        stop,
        // "重新提交上次内容…" in the menu: only opens the confirmation
        askToResubmit,
        // "确认提交" in the confirmation
        confirmResubmit,
    };

    static constexpr std::chrono::seconds refreshInterval { 1 };

    // Anything at all: without a configured review the card is absent and
    // does not inspect the journal either. When drawn, it inspects each time
    // it comes on screen, even while it shows no rows.
    bool drawn = false;
    // The title and message rows (and the action row when `showsActions`).
    bool hasRows = false;
    QString title = {};
    QString message = {};
    bool showsProgress = false;
    bool showsActions = false;
    // The whole action row, menu included.
    bool actionsEnabled = false;
    bool offersMenu = false;
    bool offersStop = false;
    bool offersRetry = false;

    static ReviewRecoveryCardContent of(const State& state, TimePoint now);

    // What a choice asks the coordinator to do; none for a choice that only
    // opens the confirmation.
    static std::optional<BackendMainReviewModel::Action> actionFor(Choice choice);

    static QString continueTitle();
    static QString moreActionsTitle();
    static QString stopTitle();
    static QString resubmitTitle();
    static QString confirmationTitle();
    static QString confirmationMessage();
    static QString confirmTitle();
};

} // namespace Corvale
