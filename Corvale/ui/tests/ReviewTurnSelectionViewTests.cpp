/*
 * Drives the review turn selection page over a real coordinator in `selectingTurns`, using real
 * mouse and key events, and checks the page against the coordinator's excluded and pending turn
 * sets and against the table's highlight. The fixture builds a fresh coordinator with generated
 * turns, excludes some rows, and routes the coordinator's left-button query through
 * HeldLeftButton, so a press looks held until its release. Helpers map rows to turn ids through
 * the original `turns`, and map ids back to rows through the list offered now, so assertions stay
 * in rows even after a correction splits a turn. A press goes to whichever child the window finds
 * under a row's text, and the moves and the release that follow go to that same widget. The tests
 * cover text clicks and drags (staged, then flipped once), checkboxes (flipped at once), modifiers
 * and keys (no effect), footer counts, corrections and the notice.
 */
#include "Corvale/shell/TimeOfDayFormatter.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/ui/kit/ElidedLineLabel.h"
#include "Corvale/ui/kit/Icons.h"
#include "Corvale/ui/review/ReviewTurnFastRow.h"
#include "Corvale/ui/review/ReviewTurnSelectionView.h"
#include "Corvale/ui/review/StartFreshSessionButton.h"
#include "Corvale/ui/review/TranscriptCorrectionSheet.h"
#include "FastList/FastListModel.h"
#include "FastList/KeyHandlingTableView.h"
#include "Platform/qt/MouseButtonWatch.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <set>

namespace review_turn_selection_view_tests {

using Corvale::AppCoordinator;
using Corvale::AppCoordinatorTestAccess;
using Corvale::ReviewTurnFastRow;
using Corvale::ReviewTurnRowLook;
using Corvale::ReviewTurnSelectionView;
using Corvale::SpeechTurn;
using Corvale::WorkdayState;
using Corvale::coordinator_testing::CoordinatorEnvironment;
using Corvale::testing::eventually;
using Corvale::testing::settle;
using Background = ReviewTurnRowLook::Background;
using Ids = std::set<Platform::Uuid>;
using Rows = std::set<int>;

// The left button as the test's mouse events hold it. The test library
// sends widget events past the platform, so the application's own button
// state never sees them.
class HeldLeftButton final : public QObject {
public:
    // The filter sits on the application object, so it sees every mouse event sent to any widget,
    // including the ones QTest delivers straight to a widget.
    HeldLeftButton() { QCoreApplication::instance()->installEventFilter(this); }

    // Only the pressed query is replaced; release watching is taken unchanged from the
    // application's own watch.
    Platform::qt::MouseButtonWatch watch()
    {
        return Platform::qt::MouseButtonWatch {
            .isLeftButtonPressed = [this] { return held_; },
            .watchLeftButtonRelease = Platform::qt::MouseButtonWatch::application().watchLeftButtonRelease,
        };
    }

protected:
    // Never consumes anything; it only records the left button's state from presses, releases and
    // moves.
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseMove) {
            // buttons() is the state after the event: a left press sets the flag and a left
            // release clears it, so `held_` reads false as soon as the release arrives.
            held_ = static_cast<QMouseEvent*>(event)->buttons().testFlag(Qt::LeftButton);
        }
        return false;
    }

private:
    bool held_ = false;
};

// The page on a window of its own over a real coordinator in
// `selectingTurns`, every row in view.
class ReviewTurnSelectionViewTest : public ::testing::Test {
protected:
    // Declared first, so it is destroyed last: the coordinator holds a watch whose lambda captures
    // this object, and members are destroyed in reverse order.
    HeldLeftButton leftButton;
    CoordinatorEnvironment environment;
    std::unique_ptr<AppCoordinator> coordinator;
    std::vector<SpeechTurn> turns;
    // Owns the page through Qt parenting; `page` is only a borrowed pointer into it.
    std::unique_ptr<QWidget> window;
    ReviewTurnSelectionView* page = nullptr;
    // The widget that got the last press: moves and the release go to it,
    // as the pointer's grab sends them.
    QWidget* pressed = nullptr;

    // The order matters: turns exist before `idsOf` reads them, `adjust` edits them before the
    // session and review list take copies, and the page is built only after the state is
    // `selectingTurns` and the watch is set. Every excluded row must be below `count`.
    void open(
        int count, const Rows& excludedRows = {}, const std::function<void(std::vector<SpeechTurn>&)>& adjust = nullptr)
    {
        coordinator = environment.launch();
        // The turns start 30 minutes before the environment's clock, so their times lie in the
        // past of the session being opened.
        const auto start = environment.clock.now() - std::chrono::minutes(30);
        turns = Corvale::coordinator_testing::makeTurns(count, start);
        if (adjust) {
            adjust(turns);
        }
        AppCoordinatorTestAccess::openSession(*coordinator, start, turns);
        Corvale::CoordinatorState::setTurnsForReview(*coordinator, turns);
        AppCoordinatorTestAccess::setExcludedTurnIDs(*coordinator, idsOf(excludedRows));
        Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::selectingTurns);
        coordinator->setMouseButtonWatch(leftButton.watch());
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        page = new ReviewTurnSelectionView(coordinator->session(), coordinator->reviewRun(), window.get());
        layout->addWidget(page);
        // 1100 pixels tall so that every row is laid out at once: twelve rows of 62 pixels take
        // 744.
        window->resize(760, 1100);
        window->show();
        // Runs the queued layout, so that rowView finds realized rows as soon as open returns.
        settle();
    }

    // Indexes the turns as generated, not the current review list; after a split the two can
    // differ.
    Ids idsOf(const Rows& rows) const
    {
        Ids ids;
        for (int row : rows) {
            ids.insert(turns[row].id);
        }
        return ids;
    }
    // The rows of the turns now offered whose ids are in `ids`.
    Rows rowsOf(const Ids& ids) const
    {
        Rows rows;
        // Reads the list offered now, so rows follow any reordering or split; ids no longer in it
        // are dropped.
        const std::vector<SpeechTurn>& offered = coordinator->turnsForReview();
        for (int index = 0; index < static_cast<int>(offered.size()); ++index) {
            if (ids.contains(offered[index].id)) {
                rows.insert(index);
            }
        }
        return rows;
    }
    Rows excluded() const { return rowsOf(AppCoordinatorTestAccess::excludedTurnIDs(*coordinator)); }
    // Sets make both helpers insensitive to order and duplicates in the coordinator's collections.
    Rows pending() const { return rowsOf(coordinator->pendingReviewToggleIDs()); }

    ReviewTurnFastRow& row(int index) const
    {
        ReviewTurnFastRow* view = page->rowView(index);
        // A row missing from view fails the test here; the window's height keeps every row of
        // these tests laid out.
        EXPECT_NE(view, nullptr) << "row " << index << " is not in view";
        return *view;
    }

    // The middle of a row's texts, in window coordinates.
    QPoint textPoint(int index) const
    {
        QWidget* texts = row(index).texts();
        // The point is kept in window coordinates so that it can be used with childAt and then
        // mapped into whichever widget received the press.
        return texts->mapTo(window.get(), texts->rect().center());
    }

    // Presses on a row's text where a user would: the event goes to the
    // widget the window finds under the pointer.
    void press(int index, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPoint point = textPoint(index);
        // childAt returns the deepest child under the point, the widget a real click would reach.
        pressed = window->childAt(point);
        // ASSERT in a void helper only returns from the helper; the calling test goes on after the
        // recorded failure.
        ASSERT_NE(pressed, nullptr);
        // Fails when the widget under the point is a QLabel.
        EXPECT_EQ(qobject_cast<QLabel*>(pressed), nullptr) << "the text takes the click";
        QTest::mousePress(pressed, Qt::LeftButton, modifiers, pressed->mapFrom(window.get(), point));
    }
    // Always sent to `pressed`, not to the widget under the new point, so a press must come first;
    // the mapped point may lie outside that widget, as with a real pointer grab.
    void moveTo(int index) { QTest::mouseMove(pressed, pressed->mapFrom(window.get(), textPoint(index))); }
    void release(int index, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseRelease(pressed, Qt::LeftButton, modifiers, pressed->mapFrom(window.get(), textPoint(index)));
    }
    void click(int index, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // No settle between press and release, so a click runs as one gesture; the drag tests
        // settle after the press to observe the staged state.
        press(index, modifiers);
        release(index, modifiers);
        settle();
    }

    // The table highlights exactly the included rows.
    void expectHighlightIsTheIncludedTurns() const
    {
        std::vector<int> included;
        // Builds the included rows in ascending order, so `selectedRows()` must list its rows in
        // that same order to compare equal.
        for (int index = 0; index < static_cast<int>(coordinator->turnsForReview().size()); ++index) {
            if (coordinator->isTurnSelectedForReview(coordinator->turnsForReview()[index].id)) {
                included.push_back(index);
            }
        }
        EXPECT_EQ(page->table().selectedRows(), included);
    }

    bool recorded(const char* event) const
    {
        // Polled, because the event may be recorded after the triggering action has returned.
        return eventually([&] { return environment.coordinatorEvents().contains(QString::fromLatin1(event)); });
    }
};

TEST_F(ReviewTurnSelectionViewTest, AClickOnARowsTextFlipsThatTurnAlone)
{
    // Twelve turns with row 1 excluded, so eleven are highlighted at the start.
    open(12, { 1 });
    expectHighlightIsTheIncludedTurns();
    const int revision = coordinator->reviewTurnListRevision();

    // One click commits at the release: row 0 joins row 1 among the excluded, nothing stays
    // pending, and the list revision goes up exactly once.
    click(0);
    EXPECT_EQ(excluded(), (Rows { 0, 1 }));
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(coordinator->reviewTurnListRevision(), revision + 1);
    expectHighlightIsTheIncludedTurns();
    // The event name here ends in 1 for one flipped row; the drag below, which flips two rows,
    // records one ending in 2.
    EXPECT_TRUE(recorded("review_selection_toggled_1"));

    // Clicking an excluded row includes it again, a second commit: revision + 2, and row 1 goes
    // from clear to highlighted.
    click(1);
    EXPECT_EQ(excluded(), (Rows { 0 }));
    EXPECT_EQ(coordinator->reviewTurnListRevision(), revision + 2);
    expectHighlightIsTheIncludedTurns();
    EXPECT_EQ(row(1).look().background, Background::selection);
    EXPECT_EQ(row(0).look().background, Background::clear);
}

TEST_F(ReviewTurnSelectionViewTest, ADragFlipsEveryRowItCoveredOnceAtTheRelease)
{
    open(12, { 7 });
    const int revision = coordinator->reviewTurnListRevision();

    press(2);
    settle();
    moveTo(3);
    settle();
    // Pressing row 2 and moving to row 3 stages both rows; row 4, which was never covered, keeps
    // its included look.
    EXPECT_EQ(pending(), (Rows { 2, 3 }));
    EXPECT_EQ(row(2).look().background, Background::pendingToggle);
    EXPECT_EQ(row(3).look().background, Background::pendingToggle);
    EXPECT_EQ(row(4).look().background, Background::selection);
    // Moving back does not unstage row 3: every row covered since the press stays pending until
    // the release.
    moveTo(2);
    settle();
    EXPECT_EQ(pending(), (Rows { 2, 3 }));
    EXPECT_EQ(row(3).look().background, Background::pendingToggle);
    // Nothing flips while the button is held.
    EXPECT_EQ(excluded(), (Rows { 7 }));
    EXPECT_EQ(coordinator->reviewTurnListRevision(), revision);

    // The release flips rows 2 and 3 in one commit: excluded becomes {2, 3, 7} and the revision
    // rises by exactly one.
    release(2);
    settle();
    EXPECT_EQ(excluded(), (Rows { 2, 3, 7 }));
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(coordinator->reviewTurnListRevision(), revision + 1);
    EXPECT_EQ(row(2).look().background, Background::clear);
    EXPECT_EQ(row(3).look().background, Background::clear);
    expectHighlightIsTheIncludedTurns();
    EXPECT_TRUE(recorded("review_selection_toggled_2"));
}

TEST_F(ReviewTurnSelectionViewTest, APressOnAnExcludedRowStagesItUntilTheRelease)
{
    open(5, { 1 });
    // Staging works the same way from an excluded row: row 1 shows the pending look while it stays
    // excluded, and the release includes it.
    press(1);
    settle();
    EXPECT_EQ(pending(), (Rows { 1 }));
    EXPECT_EQ(row(1).look().background, Background::pendingToggle);
    EXPECT_EQ(excluded(), (Rows { 1 }));
    release(1);
    settle();
    EXPECT_TRUE(excluded().empty());
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(row(1).look().background, Background::selection);
    expectHighlightIsTheIncludedTurns();
}

TEST_F(ReviewTurnSelectionViewTest, TheCheckboxFlipsItsTurnAtOnceWithoutStagingOrReloading)
{
    open(12);
    const int revision = coordinator->reviewTurnListRevision();
    // Counts model resets, to check that a checkbox toggle does not reload the list.
    QSignalSpy reloads(&page->table().listModel(), &QAbstractItemModel::modelReset);
    Corvale::coordinator_testing::NotificationCounter staged(
        &coordinator->session(), &Corvale::WorkdaySession::pendingReviewToggleIDsChanged);

    // A checkbox toggle applies at once: 12 − 1 gives the 11 / 12 count, the box unticks and the
    // row loses its highlight, all without a release step.
    QTest::mouseClick(row(3).checkBox(), Qt::LeftButton);
    settle();
    EXPECT_EQ(excluded(), (Rows { 3 }));
    EXPECT_FALSE(row(3).checkBox()->isChecked());
    EXPECT_EQ(row(3).look().background, Background::clear);
    EXPECT_EQ(page->countLabel()->text(), QString::fromUtf8("已选择 11 / 12 段"));
    expectHighlightIsTheIncludedTurns();
    EXPECT_TRUE(recorded("review_turn_excluded"));

    QTest::mouseClick(row(3).checkBox(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(excluded().empty());
    EXPECT_TRUE(row(3).checkBox()->isChecked());
    EXPECT_EQ(row(3).look().background, Background::selection);
    expectHighlightIsTheIncludedTurns();

    // Neither checkbox flip staged anything, reset the model or moved the revision: that revision
    // counts only commits made through row text.
    EXPECT_EQ(staged.count(), 0);
    EXPECT_EQ(reloads.count(), 0);
    EXPECT_EQ(coordinator->reviewTurnListRevision(), revision);
}

// With every turn included, a modifier click must not exclude the rows the
// user never pointed at, nor may keys flip whatever they select.
TEST_F(ReviewTurnSelectionViewTest, OnlyTheRowsUnderThePointerFlipWhateverTheModifiersAndKeys)
{
    open(12);
    // Control does not add to a selection and Shift does not extend a range: each click flips only
    // the row under the pointer, so Shift on row 6 leaves row 5 alone, and Control on row 4 again
    // re-includes it.
    click(4, Qt::ControlModifier);
    EXPECT_EQ(excluded(), (Rows { 4 }));
    click(6, Qt::ShiftModifier);
    EXPECT_EQ(excluded(), (Rows { 4, 6 }));
    click(4, Qt::ControlModifier);
    EXPECT_EQ(excluded(), (Rows { 6 }));

    const int revision = coordinator->reviewTurnListRevision();
    Corvale::coordinator_testing::NotificationCounter staged(
        &coordinator->session(), &Corvale::WorkdaySession::pendingReviewToggleIDsChanged);
    fastlist::KeyHandlingTableView& table = page->table();
    table.setFocus();
    // Select-all, arrow moves, extending moves, space and both kinds of Enter: keys that would
    // select or activate rows in an ordinary table.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
        { Qt::Key_A, Qt::ControlModifier },
        { Qt::Key_Down, Qt::NoModifier },
        { Qt::Key_Down, Qt::ShiftModifier },
        { Qt::Key_Up, Qt::ControlModifier },
        { Qt::Key_Space, Qt::NoModifier },
        { Qt::Key_Space, Qt::ControlModifier },
        { Qt::Key_Return, Qt::NoModifier },
        { Qt::Key_Enter, Qt::KeypadModifier },
    };
    for (const auto& [key, modifiers] : keys) {
        QTest::keyClick(&table, key, modifiers);
        settle();
    }
    // The keys left the exclusions, staging, revision and state unchanged; Return did not leave
    // `selectingTurns`.
    EXPECT_EQ(excluded(), (Rows { 6 }));
    EXPECT_EQ(staged.count(), 0);
    EXPECT_EQ(coordinator->reviewTurnListRevision(), revision);
    EXPECT_EQ(coordinator->workdayState(), WorkdayState::selectingTurns);
    expectHighlightIsTheIncludedTurns();
}

TEST_F(ReviewTurnSelectionViewTest, TheFooterCountsTheIncludedTurnsAndNamesTheSubmitByThem)
{
    // Nine of twelve excluded, so the footer count reads 3 / 12.
    open(12, { 0, 1, 2, 3, 4, 5, 6, 7, 8 });
    EXPECT_EQ(page->countLabel()->text(), QString::fromUtf8("已选择 3 / 12 段"));
    EXPECT_EQ(page->submitButton()->text(), QString::fromUtf8("生成本次复盘"));
    EXPECT_TRUE(page->submitButton()->isEnabled());
    EXPECT_EQ(page->selectAllButton()->text(), QString::fromUtf8("全选"));
    EXPECT_EQ(page->clearSelectionButton()->text(), QString::fromUtf8("清空选择"));
    EXPECT_EQ(page->backButton()->text(), QString::fromUtf8("返回"));
    EXPECT_EQ(page->startFreshButton()->text(), QString::fromUtf8("重新开始"));
    const int revision = coordinator->reviewTurnListRevision();

    // Clearing to zero included turns changes the submit button's label, and the button stays
    // enabled.
    QTest::mouseClick(page->clearSelectionButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->countLabel()->text(), QString::fromUtf8("已选择 0 / 12 段"));
    EXPECT_EQ(page->submitButton()->text(), QString::fromUtf8("保存并结束"));
    EXPECT_TRUE(page->submitButton()->isEnabled());
    expectHighlightIsTheIncludedTurns();

    QTest::mouseClick(page->selectAllButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->countLabel()->text(), QString::fromUtf8("已选择 12 / 12 段"));
    EXPECT_EQ(page->submitButton()->text(), QString::fromUtf8("生成本次复盘"));
    expectHighlightIsTheIncludedTurns();
    // Clear and select-all changed the selection without moving the list revision.
    EXPECT_EQ(coordinator->reviewTurnListRevision(), revision);
}

TEST_F(ReviewTurnSelectionViewTest, WithoutTurnsTheListIsEmptyAndTheCountZero)
{
    // With zero turns the count is 0 / 0 and the submit button carries the same label as with
    // nothing included.
    open(0);
    EXPECT_EQ(page->table().listModel().rowCount(), 0);
    EXPECT_EQ(page->countLabel()->text(), QString::fromUtf8("已选择 0 / 0 段"));
    EXPECT_EQ(page->submitButton()->text(), QString::fromUtf8("保存并结束"));
}

TEST_F(ReviewTurnSelectionViewTest, ARowShowsItsNumberTimeAndOneLineOfTextAndOpensItsCorrection)
{
    // Turn 2 gets markup followed by about 600 characters, enough to need eliding within one row.
    open(3, { 1 }, [](std::vector<SpeechTurn>& turns) {
        turns[2].text
            = QStringLiteral("<b>not bold</b> ") + QStringLiteral("and a long line that goes on. ").repeated(20);
    });

    ReviewTurnFastRow& first = row(0);
    // Every row is 62 pixels tall, the short one here and the long one below alike.
    EXPECT_EQ(first.height(), 62);
    // The meta label numbers turns from 1, then shows the start time in TimeOfDayFormatter's form.
    EXPECT_EQ(first.metaLabel()->text(),
        QString::fromUtf8("第 1 段 · ") + Corvale::TimeOfDayFormatter().format(turns[0].startedAt));
    EXPECT_EQ(first.metaLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(first.textLabel()->text(), turns[0].text);
    EXPECT_TRUE(first.checkBox()->isChecked());
    EXPECT_FALSE(row(1).checkBox()->isChecked());
    EXPECT_TRUE(row(1).metaLabel()->text().startsWith(QString::fromUtf8("第 2 段 · ")));

    ReviewTurnFastRow& long_ = row(2);
    EXPECT_EQ(long_.height(), 62);
    EXPECT_EQ(long_.textLabel()->fullText(), turns[2].text);
    EXPECT_EQ(long_.textLabel()->textFormat(), Qt::PlainText);
    // The shown text is cut to one line and ends in U+2026, while `fullText` keeps every
    // character.
    EXPECT_TRUE(long_.textLabel()->text().endsWith(QChar(0x2026))) << long_.textLabel()->text().toStdString();
    // The markup shows as literal characters because the label is plain text.
    EXPECT_TRUE(long_.textLabel()->text().startsWith(QStringLiteral("<b>not bold</b>")));

    QToolButton* edit = first.editButton();
    EXPECT_EQ(edit->toolTip(), QString::fromUtf8("修正这一段识别文字"));
    EXPECT_TRUE(Corvale::Icons::contains(QStringLiteral("pencil")));
    EXPECT_FALSE(edit->icon().isNull());
    EXPECT_EQ(edit->size(), QSize(34, 34));

    // Opening the correction for row 1 records the turn being edited and preloads the editor with
    // its text; rejecting the sheet clears that turn.
    QTest::mouseClick(row(1).editButton(), Qt::LeftButton);
    ASSERT_NE(page->correctionSheet(), nullptr);
    EXPECT_EQ(page->editingTurn(), turns[1]);
    EXPECT_EQ(page->correctionSheet()->editor()->toPlainText(), turns[1].text);
    page->correctionSheet()->reject();
    EXPECT_FALSE(page->editingTurn().has_value());
}

TEST_F(ReviewTurnSelectionViewTest, RowNumbersFollowACorrectionThatSplitsATurn)
{
    open(4);
    QTest::mouseClick(row(1).editButton(), Qt::LeftButton);
    Corvale::TranscriptCorrectionSheet* sheet = page->correctionSheet();
    ASSERT_NE(sheet, nullptr);
    // 135 words: more than one turn holds.
    sheet->editor()->setPlainText(QStringLiteral("We should ship the release on Friday this week. ").repeated(15));
    // Saving closes the sheet and replaces turn 1 with the turns the correction produced.
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->correctionSheet(), nullptr);
    EXPECT_FALSE(page->editingTurn().has_value());
    ASSERT_TRUE(recorded("review_turn_corrected"));

    const std::vector<SpeechTurn>& now = coordinator->turnsForReview();
    // The split makes more than the four turns there were.
    ASSERT_GT(now.size(), 4u);
    // Every row shows the turn now at its place, numbered by it: the turns
    // after the corrected one moved down.
    for (int index = 0; index < static_cast<int>(now.size()); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(row(index).textLabel()->fullText(), now[index].text);
        EXPECT_TRUE(row(index).metaLabel()->text().startsWith(QString::fromUtf8("第 %1 段 · ").arg(index + 1)));
    }
    // The two original turns after the corrected one now end the list, in their old order.
    const int last = static_cast<int>(now.size()) - 1;
    EXPECT_TRUE(now[1].text.startsWith(QStringLiteral("We should ship")));
    EXPECT_EQ(now[last].text, turns[3].text);
    EXPECT_EQ(now[last - 1].text, turns[2].text);
    // The turns produced by the split count as included: the count is n / n for the new length n.
    EXPECT_EQ(page->countLabel()->text(), QString::fromUtf8("已选择 %1 / %1 段").arg(now.size()));
}

TEST_F(ReviewTurnSelectionViewTest, CancellingTheCorrectionLeavesTheTurnAsItWas)
{
    open(3);
    const int revision = coordinator->reviewTurnListRevision();
    QTest::mouseClick(row(2).editButton(), Qt::LeftButton);
    Corvale::TranscriptCorrectionSheet* sheet = page->correctionSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->editor()->setPlainText(QStringLiteral("Something else entirely."));
    // Cancelling discards the edited text: the turns and revision are unchanged and no correction
    // event is recorded.
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->correctionSheet(), nullptr);
    EXPECT_FALSE(page->editingTurn().has_value());
    EXPECT_EQ(coordinator->turnsForReview(), turns);
    EXPECT_EQ(coordinator->reviewTurnListRevision(), revision);
    EXPECT_FALSE(environment.coordinatorEvents().contains(QStringLiteral("review_turn_corrected")));
}

// A gate that replaces the page (sign-in, ownership) hides it without
// deleting it; the sheet, a window of its own, must not stay above the gate
// showing the turn's text.
TEST_F(ReviewTurnSelectionViewTest, ThePageGoingOffScreenClosesTheCorrectionUnsaved)
{
    open(3);
    QTest::mouseClick(row(1).editButton(), Qt::LeftButton);
    Corvale::TranscriptCorrectionSheet* sheet = page->correctionSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->editor()->setPlainText(QStringLiteral("Something else entirely."));
    // Hiding the page closes the sheet without saving the edited text.
    page->hide();
    settle();
    EXPECT_EQ(page->correctionSheet(), nullptr);
    EXPECT_FALSE(page->editingTurn().has_value());
    EXPECT_EQ(coordinator->turnsForReview(), turns) << "nothing saved";
    // Showing the page again does not bring the closed sheet back.
    page->show();
    settle();
    EXPECT_EQ(page->correctionSheet(), nullptr) << "not reopened";
}

// The sheet offers to save exactly the texts the coordinator applies: both
// trim the same characters.
TEST_F(ReviewTurnSelectionViewTest, TheSheetOffersToSaveExactlyWhatTheCoordinatorApplies)
{
    open(2);
    // Empty text, various whitespace and line separators, a zero-width space, padded text and a
    // single letter; agreement on each is all this test requires.
    const QString texts[] = { QString(), QStringLiteral("   "), QStringLiteral("\n\t\r\n"),
        QString::fromUtf8("\u3000\u00a0"), QString::fromUtf8("\u2028\u2029\u0085"), QString::fromUtf8("\u200b"),
        QStringLiteral("  Fixed.  "), QStringLiteral("x") };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // Re-read on every pass, because an earlier text that was applied changed turn 0.
        const SpeechTurn turn = coordinator->turnsForReview()[0];
        // The sheet is given the candidate text as its edit, so its save button states whether it
        // would offer to save that text.
        Corvale::TranscriptCorrectionSheet sheet(turn, text, nullptr);
        const int revision = coordinator->reviewTurnListRevision();
        Corvale::runTask(coordinator->correctTurn(turn.id, text));
        // A correction counts as applied exactly when the list revision moved.
        const bool applied = coordinator->reviewTurnListRevision() != revision;
        EXPECT_EQ(sheet.saveButton()->isEnabled(), applied);
    }
}

TEST_F(ReviewTurnSelectionViewTest, ANoticeShowsAboveTheListWhenSetEvenEmpty)
{
    open(3);
    QLabel* notice = page->noticeLabel();
    // A notice never set is hidden and takes no room above the table.
    EXPECT_FALSE(notice->isVisibleTo(page));
    const auto tableTop = [this] { return page->table().mapTo(page, QPoint()).y(); };
    const int topWithoutNotice = tableTop();

    // An empty string is still a notice and is shown; only nullopt hides it. Ending on nullopt
    // checks that the table returns to its first position.
    const std::pair<std::optional<QString>, bool> steps[] = {
        { QString::fromUtf8("复盘没有完成，已回到选择。"), true },
        { QStringLiteral("<b>kept as typed</b>"), true },
        { QString(), true },
        { std::nullopt, false },
    };
    for (const auto& [text, shown] : steps) {
        Corvale::CoordinatorState::setReviewSelectionNotice(*coordinator, text);
        settle();
        EXPECT_EQ(notice->isVisibleTo(page), shown);
        EXPECT_EQ(notice->text(), text.value_or(QString()));
        // Plain text, so markup in a notice shows as typed.
        EXPECT_EQ(notice->textFormat(), Qt::PlainText);
        if (shown) {
            EXPECT_GT(tableTop(), topWithoutNotice);
            EXPECT_LT(notice->geometry().top(), tableTop());
        } else {
            EXPECT_EQ(tableTop(), topWithoutNotice);
        }
    }
}

TEST_F(ReviewTurnSelectionViewTest, BackReturnsToThePausedWorkdayWithEveryTurnIncluded)
{
    open(4, { 2 });
    // The notice is set before Back, to check that Back clears it.
    Corvale::CoordinatorState::setReviewSelectionNotice(*coordinator, QStringLiteral("notice"));
    QTest::mouseClick(page->backButton(), Qt::LeftButton);
    settle();
    // Back pauses the workday and includes every turn again, including the excluded row 2.
    EXPECT_EQ(coordinator->workdayState(), WorkdayState::paused);
    EXPECT_TRUE(excluded().empty());
    EXPECT_FALSE(coordinator->reviewSelectionNotice().has_value());
}

} // namespace review_turn_selection_view_tests
