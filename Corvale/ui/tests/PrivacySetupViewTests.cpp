/*
 * Tests for the first-run privacy setup view. Each test launches a coordinator from a fresh
 * CoordinatorEnvironment, which must start in setupRequired, and takes a snapshot of the stored
 * defaults. It then builds the view over the coordinator's session and review outcomes and shows
 * it. Tests drive the view either by mouse clicks or through CoordinatorState setters. Ticking the
 * confirmation only mirrors the coordinator's workplace-permission flag. Pressing the finish
 * button with the box ticked is the step that stores the attestation and moves the workday to
 * ready.
 */
#include "Corvale/storage/ConsentStore.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/ui/kit/OperationNotice.h"
#include "Corvale/ui/privacy/LegalNoticeView.h"
#include "Corvale/ui/privacy/PrivacySetupView.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace privacy_setup_view_tests {

using Corvale::AppCoordinator;
using Corvale::ConsentStore;
using Corvale::LegalNoticeView;
using Corvale::PrivacySetupView;
using Corvale::WorkdayState;
using Corvale::coordinator_testing::CoordinatorEnvironment;

// The same sentence is checked as a label's text and as the check box's accessible name, so both
// must match the view's wording exactly.
const char* const confirmationText = "我确认会遵守公司及客户的要求，在需要时事先告知并取得对话参与者的同意，"
                                     "不秘密监听他人，也不录入我无权处理的保密内容。";

// A first run: no attestation stored, the view in a window as wide as the
// main window's content.
class PrivacySetupViewTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the view goes before the coordinator whose
    // session it uses, and the environment goes last.
    CoordinatorEnvironment environment;
    std::unique_ptr<AppCoordinator> coordinator;
    std::unique_ptr<PrivacySetupView> view;
    std::map<std::string, Platform::Defaults::Json> storedBefore;

    void SetUp() override { launch(); }

    // Tests that first change the environment (keyring failure, stored session) reset view and
    // coordinator and call this again. The snapshot then becomes the new baseline. An ASSERT
    // failure here only returns from launch, not from the test.
    void launch()
    {
        coordinator = environment.launch();
        ASSERT_EQ(coordinator->workdayState(), WorkdayState::setupRequired);
        // The snapshot is taken after launch, so whatever the coordinator writes while launching
        // does not count as stored by the view.
        storedBefore = environment.defaults.dictionaryRepresentation();
        view = std::make_unique<PrivacySetupView>(coordinator->session(), coordinator->reviewOutcomes());
        view->resize(900, 640);
        view->show();
        // Lets the show and the layout take effect before any test measures widgets or clicks
        // them.
        QCoreApplication::processEvents();
    }

    bool completeEnabled() const { return view->completeButton()->isEnabled(); }

    // Nothing stored means three things: no current attestation, defaults equal to the launch
    // snapshot, and the workday still at setupRequired.
    void expectNothingStored() const
    {
        EXPECT_FALSE(environment.stores.consent.hasCurrentAttestation());
        EXPECT_EQ(environment.defaults.dictionaryRepresentation(), storedBefore);
        EXPECT_EQ(coordinator->workdayState(), WorkdayState::setupRequired);
    }
};

// Only labels with non-empty text are collected. Each must use PlainText so that characters in the
// strings are never read as markup.
TEST_F(PrivacySetupViewTest, ShowsTheTextsAndPointsAsPlainText)
{
    QStringList texts;
    for (const QLabel* label : view->findChildren<QLabel*>()) {
        // The symbols' labels show a picture and no text.
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            texts.append(label->text());
        }
    }
    for (const char* text : { "开始前，了解Corvale如何使用语音",
             "把你说的英语转成文字，再从中找出可以改进的地方，生成例句供你练习。", "使用电脑当前的默认麦克风",
             "不直接读取电脑播放的声音", "在这台电脑上转写，不上传录音", "不保存录音文件，可随时暂停转写",
             "文字加密保存在本机，超过 7 天后清理", "复盘和收藏会一直保留，直到你主动删除", confirmationText }) {
        // QStringList::contains matches whole elements, so each expected string must be one
        // label's complete text.
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    }
    EXPECT_EQ(view->legalButton()->text(), QStringLiteral("隐私与使用条款…"));
    EXPECT_EQ(view->completeButton()->text(), QStringLiteral("完成设置"));
    // As the default button it is the one pressed by Return.
    EXPECT_TRUE(view->completeButton()->isDefault());
    EXPECT_EQ(view->confirmationBox()->accessibleName(), QString::fromUtf8(confirmationText));
}

TEST_F(PrivacySetupViewTest, FinishingIsDisabledUntilTheBoxIsTickedAndDoesNothingBefore)
{
    EXPECT_FALSE(view->confirmationBox()->isChecked());
    EXPECT_FALSE(completeEnabled());

    // The button is disabled, so the click should have no effect. runQueuedWork flushes queued
    // work so that any late store or event would still be caught.
    QTest::mouseClick(view->completeButton(), Qt::LeftButton);
    Corvale::testing::runQueuedWork();

    expectNothingStored();
    EXPECT_FALSE(environment.coordinatorEvents().contains(QStringLiteral("privacy_setup_completed")));
}

TEST_F(PrivacySetupViewTest, TickingAndUntickingTogglesFinishingAndStoresNothing)
{
    // The box itself and its wrapped text both toggle it.
    for (QWidget* target :
        { static_cast<QWidget*>(view->confirmationBox()), static_cast<QWidget*>(view->confirmationLabel()) }) {
        // Names the clicked widget class in failures, since both targets run the same checks.
        SCOPED_TRACE(target->metaObject()->className());
        QTest::mouseClick(target, Qt::LeftButton);
        EXPECT_TRUE(view->confirmationBox()->isChecked());
        // Ticking sets the coordinator's flag at once, but expectNothingStored shows that nothing
        // is persisted until setup is finished.
        EXPECT_TRUE(coordinator->workplacePermissionConfirmed());
        EXPECT_TRUE(completeEnabled());
        expectNothingStored();

        QTest::mouseClick(target, Qt::LeftButton);
        EXPECT_FALSE(view->confirmationBox()->isChecked());
        EXPECT_FALSE(coordinator->workplacePermissionConfirmed());
        EXPECT_FALSE(completeEnabled());
        expectNothingStored();
    }
}

TEST_F(PrivacySetupViewTest, SaysWhyTextWouldNotBeSavedWhileTheKeyringCannotKeepTheKey)
{
    // With a working keyring the notice starts hidden.
    EXPECT_TRUE(view->localSavingNotice()->isHidden());
    view.reset();
    coordinator.reset();
    // The failure is set before relaunching so the new coordinator sees it while launching.
    environment.keychain.store().setFailure(Platform::keychain::KeychainError::Kind::noDefaultKeychain);

    launch();

    ASSERT_TRUE(view->localSavingNotice()->isVisible());
    EXPECT_TRUE(view->localSavingNotice()->isError());
    EXPECT_EQ(view->localSavingNotice()->message(),
        QString::fromUtf8("目前无法在这台电脑上加密保存文字：系统密钥环中没有可以保存本机加密密钥的“登录”密钥环。"
                          "请在系统的密钥环中创建或解锁“登录”密钥环。"));
    // Clearing the reason hides the notice without a relaunch, so the notice follows the
    // coordinator state while shown.
    Corvale::CoordinatorState::setLocalSavingUnavailableReason(*coordinator, std::nullopt);
    EXPECT_TRUE(view->localSavingNotice()->isHidden());
}

TEST_F(PrivacySetupViewTest, TheBoxFollowsTheCoordinatorsFlag)
{
    // Setting the flag directly, not clicking, must still tick the box and enable finishing.
    Corvale::CoordinatorState::setWorkplacePermissionConfirmed(*coordinator, true);
    EXPECT_TRUE(view->confirmationBox()->isChecked());
    EXPECT_TRUE(completeEnabled());
    Corvale::CoordinatorState::setWorkplacePermissionConfirmed(*coordinator, false);
    EXPECT_FALSE(view->confirmationBox()->isChecked());
    EXPECT_FALSE(completeEnabled());
}

TEST_F(PrivacySetupViewTest, OpeningAndClosingTheTermsLeavesTheBoxAsItWas)
{
    for (const bool ticked : { true, false }) {
        SCOPED_TRACE(ticked);
        // The box state is set before opening the terms so the test can check that closing them
        // restores exactly this state.
        Corvale::CoordinatorState::setWorkplacePermissionConfirmed(*coordinator, ticked);
        QTest::mouseClick(view->legalButton(), Qt::LeftButton);
        LegalNoticeView* notice = view->legalNotice();
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->windowTitle(), QStringLiteral("隐私与使用条款"));
        // Either form of modality is accepted.
        EXPECT_TRUE(notice->isModal() || notice->windowModality() != Qt::NonModal);

        QTest::mouseClick(notice->doneButton(), Qt::LeftButton);

        // Closing through the done button clears the view's pointer to the notice.
        EXPECT_EQ(view->legalNotice(), nullptr);
        EXPECT_EQ(view->confirmationBox()->isChecked(), ticked);
        EXPECT_EQ(coordinator->workplacePermissionConfirmed(), ticked);
        EXPECT_EQ(completeEnabled(), ticked);
        expectNothingStored();
    }
}

TEST_F(PrivacySetupViewTest, TheConfirmationWrapsWithinTheColumnAndIsNeverCut)
{
    // Launch asked for 900 pixels but the view reads 620, so the view limits its own width.
    EXPECT_EQ(view->width(), 620);
    const QLabel* label = view->confirmationLabel();
    const QRect inView(label->mapTo(view.get(), QPoint(0, 0)), label->size());
    EXPECT_LE(inView.right(), view->width());
    // More than one line, and all of them fit in the height it was given.
    EXPECT_GT(label->height(), 1.5 * label->fontMetrics().height());
    // heightForWidth is the height the wrapped text needs, so this proves no line is cut off.
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    // Unwrapped, the text is wider than the label, so wrapping is required.
    EXPECT_GT(label->fontMetrics().horizontalAdvance(label->text()), label->width());

    // A narrower window wraps it over more lines, still uncut.
    view->resize(420, 900);
    QCoreApplication::processEvents();
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    // Maps the label's right edge into the view to check it stays inside the narrower width.
    EXPECT_LE(label->mapTo(view.get(), QPoint(label->width(), 0)).x(), view->width());
}

TEST_F(PrivacySetupViewTest, FinishingRecordsTheAttestationOpensTheWorkdayAndOffersAnEarlierSession)
{
    // An unsubmitted session of an earlier run, found once the setup is
    // done.
    view.reset();
    coordinator.reset();
    // Stores an earlier session with 2 segments, still in the capturing stage, before relaunching
    // so the coordinator finds it.
    Corvale::coordinator_testing::storeSession(environment.clock, 2, Corvale::PersistedSessionStage::capturing);
    launch();
    // The recovery summary must not be offered while setup is still required.
    ASSERT_FALSE(coordinator->pendingRecoverySummary().has_value());

    QTest::mouseClick(view->confirmationLabel(), Qt::LeftButton);
    QTest::mouseClick(view->completeButton(), Qt::LeftButton);
    // Waits on the session's signal until the summary exists, since recovery is found only after
    // finishing.
    Corvale::testing::waitUntil(&coordinator->session(), &Corvale::WorkdaySession::pendingRecoverySummaryChanged,
        [this] { return coordinator->pendingRecoverySummary().has_value(); });

    EXPECT_EQ(coordinator->workdayState(), WorkdayState::ready);
    EXPECT_TRUE(environment.stores.consent.hasCurrentAttestation());
    // The count of 2 in the summary is the segment count stored above.
    EXPECT_EQ(*coordinator->pendingRecoverySummary(),
        QStringLiteral("发现一份未提交的本地加密转写（2 段）。恢复不会重新开启麦克风。"));
}

} // namespace privacy_setup_view_tests
