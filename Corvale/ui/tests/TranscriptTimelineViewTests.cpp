/*
 * Tests of the transcript card and of its list model. The view tests run a real coordinator in
 * capturing state. They write turns into its session through test access and announce them by
 * setting the turn count and a final latest transcript. The card must reread the turns only on
 * such a final update. The card shows an empty text, a turn count, a saved line, a live line for
 * provisional words, and a list that follows its end. The model tests run Qt's model tester and
 * check the signals setTurns sends: inserted rows for appended turns, changed rows for edited
 * text, a reset otherwise.
 */
#include "Corvale/ui/shell/TranscriptTimelineView.h"

#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/ui/kit/LineLimitedLabel.h"
#include "Corvale/ui/shell/TranscriptTurnListView.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace transcript_timeline_view_tests {

using Corvale::AppCoordinator;
using Corvale::AppCoordinatorTestAccess;
using Corvale::SpeechTurn;
using Corvale::TranscriptTimelineView;
using Corvale::TranscriptTurnListModel;
using Corvale::WorkdayState;
using Corvale::testing::settle;

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The card on screen over a real coordinator whose session the test sets
// turn by turn, as capture would have.
class TranscriptTimelineViewTest : public ::testing::Test {
protected:
    Corvale::coordinator_testing::CoordinatorEnvironment env;
    std::unique_ptr<AppCoordinator> coordinator = env.launch();
    // Turns are dated from half an hour before the environment's clock.
    const Platform::json::Date start = env.clock.now() - std::chrono::minutes(30);
    std::vector<SpeechTurn> turns;
    std::unique_ptr<TranscriptTimelineView> card;

    void SetUp() override
    {
        Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::capturing);
        // The session starts open with no turns.
        AppCoordinatorTestAccess::openSession(*coordinator, start, {});
    }

    void show()
    {
        card = std::make_unique<TranscriptTimelineView>(coordinator->session(), QStringLiteral("transcript-bottom"));
        card->resize(600, 420);
        card->show();
        settle();
    }

    // The coordinator's turns are now `turns`, announced as a final update.
    void publish()
    {
        // The session's turns are replaced wholesale with `turns`.
        AppCoordinatorTestAccess::openSession(*coordinator, start, turns);
        Corvale::CoordinatorState::setSpeechTurnCount(*coordinator, static_cast<int>(turns.size()));
        // Every update changes the live text; a counter keeps it changing.
        Corvale::CoordinatorState::setLatestTranscript(*coordinator, QStringLiteral("update %1").arg(++updates));
        Corvale::CoordinatorState::setIsLatestTranscriptFinal(*coordinator, true);
        settle();
    }

    // Each new turn starts 20 s per turn already present: the fourth turn, at index 3, starts 60 s
    // after `start`. Every turn lasts 900.
    void addTurns(int count, const QString& words = QStringLiteral("I think we should ship the release on Friday."))
    {
        for (int index = 0; index < count; ++index) {
            turns.push_back(SpeechTurn { Platform::Uuid::random(),
                start + std::chrono::seconds(static_cast<int>(turns.size()) * 20), 900, words, std::nullopt });
        }
        publish();
    }

    // Both accessors reach into the current card, so they are only valid after show().
    Corvale::TranscriptTurnListView& list() const { return *card->list(); }
    QScrollBar& bar() const { return *list().verticalScrollBar(); }

    void finishScrolling()
    {
        // Jumping a running scroll animation to its duration lands the scroll where it was headed
        // without waiting for it.
        if (list().scrollAnimation()->state() == QAbstractAnimation::Running) {
            list().scrollAnimation()->setCurrentTime(list().scrollAnimation()->duration());
        }
        settle();
    }

    // Counter behind publish's live text. It starts at zero, so the first update reads "update 1".
    int updates = 0;
};

TEST_F(TranscriptTimelineViewTest, TheEmptyTextWaitsForSpeechWhileCapturing)
{
    show();
    EXPECT_TRUE(card->emptyText()->isVisible());
    EXPECT_TRUE(list().isHidden());
    EXPECT_EQ(card->emptyText()->text(), text("正在等待你说英文…"));
    EXPECT_GE(card->emptyText()->height(), 74);
    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);
    settle();
    EXPECT_EQ(card->emptyText()->text(), text("开始实时转写后，识别出的英文会显示在这里。"));
}

TEST_F(TranscriptTimelineViewTest, TheHeaderCountsTheTurnsTheCoordinatorAnnounced)
{
    show();
    EXPECT_EQ(card->countLabel()->text(), text("0 段"));
    addTurns(12);
    EXPECT_EQ(card->countLabel()->text(), text("12 段"));
}

TEST_F(TranscriptTimelineViewTest, TheSavedLineOnlyWithASaveTime)
{
    show();
    EXPECT_TRUE(card->savedLine()->isHidden());
    Corvale::CoordinatorState::setLastTranscriptSavedAt(*coordinator, env.clock.now());
    settle();
    EXPECT_TRUE(card->savedLine()->isVisible());
    EXPECT_TRUE(card->savedLine()->text().startsWith(text("已加密保存到本机 · ")));
}

TEST_F(TranscriptTimelineViewTest, TheLiveLineShowsProvisionalWordsCutAfterTwoLines)
{
    show();
    Corvale::CoordinatorState::setLatestTranscript(*coordinator, QStringLiteral("so basically"));
    Corvale::CoordinatorState::setIsLatestTranscriptFinal(*coordinator, false);
    settle();
    EXPECT_TRUE(card->liveLine()->isVisible());
    EXPECT_EQ(card->liveLine()->text(), text("正在识别：so basically"));
    // A short provisional text fits within two lines and is not elided.
    EXPECT_FALSE(card->liveLine()->isElided());

    // Thirty repeats at a width of 600 run far past two lines.
    Corvale::CoordinatorState::setLatestTranscript(
        *coordinator, QStringLiteral("and then we talked about the roadmap ").repeated(30));
    settle();
    EXPECT_TRUE(card->liveLine()->isElided());
    const int lineHeight = card->liveLine()->fontMetrics().lineSpacing();
    // The one extra pixel allows for rounding in the label's height.
    EXPECT_LE(card->liveLine()->height(), 2 * lineHeight + 1);
    EXPECT_TRUE(card->liveLine()->text().endsWith(QChar(0x2026)));

    Corvale::CoordinatorState::setIsLatestTranscriptFinal(*coordinator, true);
    settle();
    EXPECT_TRUE(card->liveLine()->isHidden()) << "final words are no live line";
    Corvale::CoordinatorState::setIsLatestTranscriptFinal(*coordinator, false);
    Corvale::CoordinatorState::setLatestTranscript(*coordinator, QString());
    settle();
    EXPECT_TRUE(card->liveLine()->isHidden()) << "nothing recognised, no live line";
}

TEST_F(TranscriptTimelineViewTest, RowsShowTheirPlaceTimeAndTextWithDividersBetween)
{
    show();
    addTurns(1);
    EXPECT_TRUE(list().isVisible());
    EXPECT_TRUE(card->emptyText()->isHidden());
    ASSERT_EQ(list().rowCount(), 1);
    // Dividers sit only between rows, so the last row never has one.
    EXPECT_FALSE(list().rowHasDivider(0)) << "one turn, no divider";
    EXPECT_TRUE(list().rowHeader(0).startsWith(text("第 1 段 · ")));
    EXPECT_EQ(list().rowText(0), QStringLiteral("I think we should ship the release on Friday."));

    // Markup and a newline are kept as text. The newline becomes a line separator, so the turn
    // stays on one row.
    addTurns(2, QStringLiteral("<b>bold</b> & <a href=\"x\">link</a>\nsecond line"));
    ASSERT_EQ(list().rowCount(), 3);
    EXPECT_TRUE(list().rowHasDivider(0));
    EXPECT_TRUE(list().rowHasDivider(1));
    EXPECT_FALSE(list().rowHasDivider(2));
    EXPECT_TRUE(list().rowHeader(2).startsWith(text("第 3 段 · ")));
    EXPECT_EQ(list().rowText(2),
        QStringLiteral("<b>bold</b> & <a href=\"x\">link</a>") + QChar(QChar::LineSeparator)
            + QStringLiteral("second line"))
        << "shown as it is, on one row";
}

// The card's lines take what they need and the list the rest, whatever the
// number of rows; short of height, the list keeps room for a whole turn.
TEST_F(TranscriptTimelineViewTest, TheListTakesTheHeightTheCardsLinesLeave)
{
    show();
    EXPECT_FALSE(card->showsList());
    QSignalSpy shownChanges(card.get(), &TranscriptTimelineView::listShownChanged);
    addTurns(1);
    EXPECT_TRUE(card->showsList());
    EXPECT_EQ(shownChanges.count(), 1);
    const QWidget& frame = *list().parentWidget();
    // The frame keeps 14 pixels below the list. bottom() is height − 1 for a widget that reaches
    // the frame's edge.
    const int padding = 14;
    EXPECT_EQ(list().geometry().bottom(), frame.height() - 1 - padding);
    const int height = list().height();
    EXPECT_GT(height, list().minimumRegionHeight());

    addTurns(30);
    EXPECT_EQ(list().height(), height) << "more rows scroll, they do not grow the list";

    // At a height of 60 the card's lines leave less than the minimum, so the list keeps
    // minimumRegionHeight. It stays shown, which keeps the signal count at 1.
    card->resize(600, 60);
    settle();
    EXPECT_EQ(list().height(), list().minimumRegionHeight());
    EXPECT_EQ(shownChanges.count(), 1);
}

TEST_F(TranscriptTimelineViewTest, TheTextCanBeSelectedAndCopied)
{
    show();
    addTurns(1);
    EXPECT_TRUE(list().textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_TRUE(list().isReadOnly());
    list().selectAll();
    list().copy();
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("ship the release on Friday")));
}

TEST_F(TranscriptTimelineViewTest, AListShownFirstScrollsToItsEndAtOnce)
{
    // The turns exist before the card does, so the first show jumps to the end without animating.
    addTurns(30);
    show();
    settle();
    EXPECT_GT(bar().maximum(), 0);
    EXPECT_TRUE(list().isScrolledToEnd());
    EXPECT_NE(list().scrollAnimation()->state(), QAbstractAnimation::Running) << "no animation";
}

TEST_F(TranscriptTimelineViewTest, ANewLastTurnScrollsWithAnEaseOut)
{
    show();
    addTurns(30);
    finishScrolling();
    // Scrolled to the top, the list then receives one new last turn and must animate back to its
    // end.
    bar().setValue(0);
    addTurns(1);
    EXPECT_EQ(list().scrollAnimation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(list().scrollAnimation()->duration(), 180);
    EXPECT_EQ(list().scrollAnimation()->easingCurve().type(), QEasingCurve::OutCubic);
    finishScrolling();
    EXPECT_TRUE(list().isScrolledToEnd());
}

TEST_F(TranscriptTimelineViewTest, OtherChangesLeaveTheScrollPositionAlone)
{
    show();
    addTurns(30);
    finishScrolling();
    bar().setValue(40);

    // The last turn keeps its id and only grows, which makes a changed row rather than a new last
    // turn, so nothing scrolls.
    turns.back().text += QStringLiteral(" and then some more words were recognised for the same turn");
    publish();
    EXPECT_EQ(bar().value(), 40) << "a growing last turn";
    turns.front().text = QStringLiteral("Corrected.");
    publish();
    EXPECT_EQ(bar().value(), 40) << "an earlier turn";
    Corvale::CoordinatorState::setLatestTranscript(*coordinator, QStringLiteral("partial"));
    Corvale::CoordinatorState::setIsLatestTranscriptFinal(*coordinator, false);
    Corvale::CoordinatorState::setLastTranscriptSavedAt(*coordinator, env.clock.now());
    settle();
    EXPECT_EQ(bar().value(), 40) << "the live line and the saved time";
    EXPECT_EQ(list().rowText(0), QStringLiteral("Corrected."));
}

TEST_F(TranscriptTimelineViewTest, ProvisionalWordsLeaveTheTurnsUnread)
{
    show();
    addTurns(2);
    // A turn the coordinator holds but has not announced: only a final
    // result changes the turns, and the card reads them then.
    turns.push_back(SpeechTurn {
        Platform::Uuid::random(), start + std::chrono::minutes(5), 900, QStringLiteral("Unannounced."), std::nullopt });
    // The session gains the turn without a count change or a final update.
    AppCoordinatorTestAccess::openSession(*coordinator, start, turns);
    Corvale::CoordinatorState::setIsLatestTranscriptFinal(*coordinator, false);
    Corvale::CoordinatorState::setLatestTranscript(*coordinator, QStringLiteral("so"));
    settle();
    Corvale::CoordinatorState::setLatestTranscript(*coordinator, QStringLiteral("so basically"));
    settle();
    EXPECT_EQ(card->liveLine()->text(), text("正在识别：so basically"));
    Corvale::CoordinatorState::setIsLatestTranscriptFinal(*coordinator, true);
    settle();
    // The count is the two announced turns plus the one that was held back.
    EXPECT_EQ(list().rowCount(), 3) << "the final result brings the turns in";
}

TEST_F(TranscriptTimelineViewTest, AfterAStartOverTheFirstTurnShowsTheListAgainAtItsEnd)
{
    show();
    addTurns(30);
    finishScrolling();
    // Clearing the turns is a start-over: the list hides and the empty text returns.
    turns.clear();
    publish();
    EXPECT_TRUE(card->emptyText()->isVisible());
    EXPECT_TRUE(list().isHidden());
    // The list is shown anew, so it jumps to its end as on a first show, with no animation.
    addTurns(25);
    settle();
    EXPECT_TRUE(list().isVisible());
    EXPECT_NE(list().scrollAnimation()->state(), QAbstractAnimation::Running);
    EXPECT_TRUE(list().isScrolledToEnd());
}

// ---- The list model

// What the model tester reports; it reports through warnings.
QStringList testerFailures;

// Installed as Qt's message handler. The tester reports its failures as warnings containing FAIL;
// every other message is dropped.
void recordTesterFailure(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.contains(QStringLiteral("FAIL"))) {
        testerFailures << message;
    }
}

class TranscriptTurnListModelTest : public ::testing::Test {
protected:
    // Declared first, so the handler is installed before the tester built below can report
    // anything. TearDown restores the previous handler.
    QtMessageHandler previousHandler = qInstallMessageHandler(recordTesterFailure);
    TranscriptTurnListModel model;
    // In warning mode the tester logs a failure instead of aborting the process.
    QAbstractItemModelTester tester { &model, QAbstractItemModelTester::FailureReportingMode::Warning };
    std::vector<SpeechTurn> turns = Corvale::coordinator_testing::makeTurns(3, Platform::SystemClock::shared().now());
    // The spies connect before any setTurns, so they count every signal the tests cause.
    QSignalSpy resets { &model, &QAbstractItemModel::modelReset };
    QSignalSpy inserts { &model, &QAbstractItemModel::rowsInserted };
    QSignalSpy changes { &model, &QAbstractItemModel::dataChanged };

    void TearDown() override
    {
        qInstallMessageHandler(previousHandler);
        // Any FAIL recorded during the test fails it here, and the list is cleared for the next
        // test.
        EXPECT_TRUE(testerFailures.isEmpty()) << testerFailures.join('\n').toStdString();
        testerFailures.clear();
    }
};

TEST_F(TranscriptTurnListModelTest, AppendedTurnsAreInsertedRows)
{
    model.setTurns({ turns[0] });
    model.setTurns({ turns[0], turns[1], turns[2] });
    EXPECT_EQ(model.rowCount(), 3);
    ASSERT_EQ(inserts.size(), 2);
    // inserts[0] came from the first call. rowsInserted carries parent, first and last, so the
    // second insert spans rows 1 to 2.
    EXPECT_EQ(inserts[1][1].toInt(), 1);
    EXPECT_EQ(inserts[1][2].toInt(), 2);
    EXPECT_EQ(resets.size(), 0);
    ASSERT_EQ(changes.size(), 1) << "the former last row gains its divider";
    EXPECT_EQ(changes[0][0].toModelIndex().row(), 0);
    EXPECT_TRUE(model.data(model.index(0), TranscriptTurnListModel::dividerRole).toBool());
    EXPECT_FALSE(model.data(model.index(2), TranscriptTurnListModel::dividerRole).toBool());
}

TEST_F(TranscriptTurnListModelTest, NewTextInATurnIsAChangedRow)
{
    model.setTurns({ turns[0], turns[1] });
    // The copy keeps the turns' ids, so only the second turn's text differs.
    auto grown = turns;
    grown[1].text += QStringLiteral(" and more");
    model.setTurns({ grown[0], grown[1] });
    EXPECT_EQ(inserts.size(), 1);
    EXPECT_EQ(resets.size(), 0);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(model.data(model.index(1)).toString(), grown[1].text);

    model.setTurns({ grown[0], grown[1] });
    EXPECT_EQ(changes.size(), 1) << "the same turns again change nothing";
}

TEST_F(TranscriptTurnListModelTest, AStartOverARestoredSessionOrASplitResetsTheRows)
{
    model.setTurns(turns);
    model.setTurns({});
    EXPECT_EQ(resets.size(), 1) << "a start-over";
    EXPECT_EQ(model.rowCount(), 0);

    model.setTurns(turns);
    // Five turns with new ids are another session's turns, not an append, so the model resets.
    const auto restored = Corvale::coordinator_testing::makeTurns(5, Platform::SystemClock::shared().now());
    model.setTurns(restored);
    EXPECT_EQ(resets.size(), 2) << "another session's turns";
    EXPECT_EQ(model.rowCount(), 5);

    auto split = restored;
    // A turn put between others is neither an append nor an edit, so the model resets; lastTurnID
    // then follows the new last turn.
    split.insert(split.begin() + 1,
        SpeechTurn {
            Platform::Uuid::random(), restored[1].startedAt, 400, QStringLiteral("a child turn"), std::nullopt });
    model.setTurns(split);
    EXPECT_EQ(resets.size(), 3) << "a turn put between others";
    EXPECT_EQ(model.lastTurnID(), split.back().id);
}

} // namespace transcript_timeline_view_tests
