/*
 * Checks how ReviewRecoveryCardContent turns a State and the current time into what the recovery
 * card shows. That covers whether the card is drawn, its rows, title, message, progress and
 * actions, and which menu entries it offers. A table covers the state combinations, and a second
 * test follows a rate-limit wait across one refresh interval. The remaining tests map the user's
 * choices to coordinator actions and check the confirmation text. The last test reads the State
 * from a real BackendMainReviewModel after it has inspected a stored pending journal.
 */
#include "Corvale/cloud-review/ReviewRecoveryCardContent.h"
#include "Corvale/cloud-review/tests/CloudReviewHarness.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Corvale/testing/SealedStore.h"

#include <gtest/gtest.h>

namespace Corvale::recovery_card_tests {

using namespace std::chrono_literals;
using Card = ReviewRecoveryCardContent;
using State = Card::State;
using Choice = Card::Choice;

// A fixed "now" makes every retryAfter comparison in these tests deterministic.
const Card::TimePoint cardNow = journal_testing::at(800'400'000);

struct Expected {
    bool drawn = true;
    bool hasRows = true;
    QString title = {};
    QString message = {};
    bool showsProgress = false;
    bool showsActions = false;
    bool actionsEnabled = false;
    bool offersStop = false;
    bool offersRetry = false;
};

// offersMenu has no field of its own in Expected: it must be true exactly when stop or retry is
// offered.
void expectCard(const Card& card, const Expected& expected, const char* label)
{
    EXPECT_EQ(card.drawn, expected.drawn) << label;
    EXPECT_EQ(card.hasRows, expected.hasRows) << label;
    EXPECT_EQ(card.title, expected.title) << label;
    EXPECT_EQ(card.message, expected.message) << label;
    EXPECT_EQ(card.showsProgress, expected.showsProgress) << label;
    EXPECT_EQ(card.showsActions, expected.showsActions) << label;
    EXPECT_EQ(card.actionsEnabled, expected.actionsEnabled) << label;
    EXPECT_EQ(card.offersStop, expected.offersStop) << label;
    EXPECT_EQ(card.offersRetry, expected.offersRetry) << label;
    EXPECT_EQ(card.offersMenu, expected.offersStop || expected.offersRetry) << label;
}

TEST(ReviewRecoveryCardContent, WhatTheCardShows)
{
    const QString unfinished = "上次复盘还没有完成，可以继续查看。";
    const QString saved = "复盘已保存到历史。";
    struct Case {
        const char* label;
        State state;
        Expected expected;
    };
    // Unconfigured hides the card even with a message and a review to resolve. Configured with
    // nothing to resolve draws no rows unless there is a message, which gets the status title. An
    // unresolved review with no message falls back to the unfinished text. Being busy, or a
    // retryAfter later than now, disables the actions but still offers them. A retryAfter equal to
    // now counts as over.
    const std::vector<Case> cases {
        { "not configured", State { .needsResolution = true, .message = saved },
            Expected { .drawn = false, .hasRows = false } },
        { "nothing to resolve, no message", State { .configured = true }, Expected { .hasRows = false } },
        { "nothing to resolve, a message", State { .configured = true, .message = saved },
            Expected { .title = "复盘状态", .message = saved } },
        { "nothing to resolve, busy", State { .configured = true, .message = "正在确认云端复盘状态…", .busy = true },
            Expected { .title = "复盘状态", .message = "正在确认云端复盘状态…", .showsProgress = true } },
        { "unresolved, no message", State { .configured = true, .needsResolution = true },
            Expected { .title = "上次复盘", .message = unfinished, .showsActions = true, .actionsEnabled = true } },
        { "unresolved, stop and resend offered",
            State {
                .configured = true, .needsResolution = true, .message = saved, .canCancel = true, .canRetry = true },
            Expected { .title = "上次复盘",
                .message = saved,
                .showsActions = true,
                .actionsEnabled = true,
                .offersStop = true,
                .offersRetry = true } },
        { "unresolved, only stop", State { .configured = true, .needsResolution = true, .canCancel = true },
            Expected { .title = "上次复盘",
                .message = unfinished,
                .showsActions = true,
                .actionsEnabled = true,
                .offersStop = true } },
        { "unresolved, busy", State { .configured = true, .needsResolution = true, .busy = true, .canCancel = true },
            Expected { .title = "上次复盘",
                .message = unfinished,
                .showsProgress = true,
                .showsActions = true,
                .actionsEnabled = false,
                .offersStop = true } },
        { "unresolved, rate-limit wait",
            State { .configured = true, .needsResolution = true, .retryAfter = cardNow + 30s, .canRetry = true },
            Expected { .title = "上次复盘",
                .message = unfinished,
                .showsActions = true,
                .actionsEnabled = false,
                .offersRetry = true } },
        { "unresolved, wait just over", State { .configured = true, .needsResolution = true, .retryAfter = cardNow },
            Expected { .title = "上次复盘", .message = unfinished, .showsActions = true, .actionsEnabled = true } },
    };
    for (const Case& c : cases) {
        expectCard(Card::of(c.state, cardNow), c.expected, c.label);
    }
}

TEST(ReviewRecoveryCardContent, RateLimitWaitEndsOnTheNextRefresh)
{
    // The wait ends 30s after cardNow. At +29s it has not ended; at +29s plus refreshInterval it
    // has, as long as refreshInterval is at least 1s.
    const State waiting { .configured = true, .needsResolution = true, .retryAfter = cardNow + 30s };
    EXPECT_FALSE(Card::of(waiting, cardNow).actionsEnabled);
    EXPECT_FALSE(Card::of(waiting, cardNow + 29s).actionsEnabled);
    EXPECT_TRUE(Card::of(waiting, cardNow + 29s + Card::refreshInterval).actionsEnabled);
}

TEST(ReviewRecoveryCardContent, ChoicesReachTheCoordinatorAsActions)
{
    using Action = BackendMainReviewModel::Action;
    // askToResubmit maps to no action because it only opens the confirmation; only confirmResubmit
    // sends retry.
    const std::vector<std::pair<Choice, std::optional<Action>>> cases {
        { Choice::continueReview, Action::recover },
        { Choice::stop, Action::cancel },
        { Choice::askToResubmit, std::nullopt },
        { Choice::confirmResubmit, Action::retry },
    };
    for (const auto& [choice, action] : cases) {
        // The choice is cast to int so a failing case can be told apart in the output.
        EXPECT_EQ(Card::actionFor(choice), action) << static_cast<int>(choice);
    }
    EXPECT_EQ(Card::confirmationTitle(), "重新提交上次的内容？");
    EXPECT_EQ(Card::confirmationMessage(), "将发送上次选中的脱敏文字，不使用后来修改的内容。");
    EXPECT_EQ(Card::resubmitTitle(), "重新提交上次内容…");
}

TEST(ReviewRecoveryCardContent, ReadsTheScreenModel)
{
    using namespace cloud_review_testing;
    // A model with no client and no storage counts as unconfigured, so the card is not drawn.
    const BackendMainReviewModel unconfigured(nullptr, nullptr, BackendReviewRunner::Options {});
    EXPECT_FALSE(Card::of(State::of(unconfigured), cardNow).drawn);

    CloudReviewBackend remote;
    auto storage = std::make_shared<MemoryJournalStorage>();
    // The stored journal has a pending review with no task; after inspect, the card must offer
    // both stop and resend, with its actions enabled.
    storage->put(journalWith(pendingReview()));
    BackendReviewRunner::Options options;
    options.storageExecutor = &testing::executors().storage;
    options.reviewStore = &testing::asyncSealedStore();
    BackendMainReviewModel model(remote.client, storage, options);
    // runTask drives the inspect coroutine to the end; it must succeed before State::of reads the
    // model.
    ASSERT_TRUE(runTask(model.inspect()));
    const Card card = Card::of(State::of(model), cardNow);
    EXPECT_EQ(card.title, "上次复盘");
    EXPECT_TRUE(card.offersStop);
    EXPECT_TRUE(card.offersRetry);
    EXPECT_TRUE(card.actionsEnabled);
}

} // namespace Corvale::recovery_card_tests
