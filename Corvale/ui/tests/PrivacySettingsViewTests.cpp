/*
 * Exercises the privacy settings form and the advanced review settings form over a real
 * coordinator launched from a CoordinatorEnvironment, checking what each picker, switch, alert and
 * label shows and what each click writes back to the coordinator or the stores. Coordinator state
 * is changed through CoordinatorState setters, and the tests expect the form to show the change
 * straight away. Work that crosses the event loop or the storage executor is awaited with settle,
 * eventually or drainStorage. The fixture records the window's dismiss and main-window requests in
 * order, counts reads of the app information, and answers the export's save panel from a path the
 * test sets. Small helpers read a picker's rows, choose a row the way the pop-up does, and jump an
 * expand animation to its end so visibility checks see the final layout.
 */
#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/shell/AppUpdateService.h"
#include "Corvale/storage/ConsentStore.h"
#include "Corvale/testing/BackendMainReviewModelTestAccess.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/testing/StorageHold.h"
#include "Corvale/ui/kit/ActivityIndicator.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/PlainRowButton.h"
#include "Corvale/ui/privacy/CloudConsentView.h"
#include "Corvale/ui/review/ReviewPipelineView.h"
#include "Corvale/ui/settings/AdvancedReviewSettingsView.h"
#include "Corvale/ui/settings/PrivacySettingsView.h"
#include "Corvale/ui/settings/SettingsAlertBox.h"
#include "Corvale/ui/settings/SettingsExpandableGroup.h"
#include "Corvale/ui/settings/SettingsFormSection.h"
#include "Corvale/ui/settings/SettingsPicker.h"
#include "Corvale/ui/tests/LegalViewsTestSupport.h"

#include "Platform/qt/RunOffThread.h"
#include "Platform/qt/testing/FakeUpdater.h"
#include "Platform/testing/ScratchDirectory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace privacy_settings_view_tests {

using Corvale::AdvancedReviewSettingsView;
using Corvale::AppCoordinator;
using Corvale::KokoroAvailability;
using Corvale::PrivacySettingsView;
using Corvale::SettingsAlertBox;
using Corvale::SettingsExpandableGroup;
using Corvale::SettingsPicker;
using Corvale::TranscriptionEngine;
using Corvale::WorkdayState;
using Corvale::testing::eventually;
using Corvale::testing::settle;
using Json = nlohmann::json;

// Collects the text of every combo row in index order, so comparing the result also checks row
// order and any suffix the picker appends to a title; an empty combo gives an empty list.
QStringList rowTitles(const SettingsPicker* picker)
{
    QStringList titles;
    for (int index = 0; index < picker->comboBox()->count(); ++index) {
        titles << picker->comboBox()->itemText(index);
    }
    return titles;
}

// Chooses the row showing `title` as a click in the pop-up does.
void choose(SettingsPicker* picker, const QString& title)
{
    // findText needs an exact match, so a title must include any suffix the picker added. A miss
    // gives -1, and because ASSERT_GE returns only from this helper, the calling test carries on
    // and fails at its next expectation.
    const int index = picker->comboBox()->findText(title);
    ASSERT_GE(index, 0) << title.toStdString();
    picker->comboBox()->setCurrentIndex(index);
    // setCurrentIndex emits currentIndexChanged but not activated, which Qt emits only for a
    // user's choice; emitting activated by hand makes the picker react as it would to a click,
    // including putting the box back when the row is refused.
    Q_EMIT picker->comboBox()->activated(index);
}

void finishAnimation(SettingsExpandableGroup* group)
{
    // Setting the current time to the total duration applies the final frame at once, so callers
    // can check the expanded or collapsed layout without waiting the 200 ms the animation runs.
    group->animation()->setCurrentTime(group->animation()->totalDuration());
}

// Lets what was queued on the storage executor run and its outcome reach the
// event loop: the executor is serial and its outcomes arrive in order.
void drainStorage()
{
    // An empty task queued after everything already on the serial storage executor can only finish
    // once those tasks have, so when runTask returns, their outcomes have been queued back to the
    // event loop ahead of this check.
    Corvale::runTask(Platform::qt::runOffThread(Corvale::testing::executors().storage, [] {}));
}

// Answers the export's save panel with a path chosen by the test; none
// cancels.
class ScriptedSavePanel final : public Platform::qt::SavePanel {
public:
    // Holds a reference to the fixture's optional rather than a copy, so a test can change
    // panelAnswer between two exports and each runModal sees the current value. panelAnswer is
    // declared before view, so it outlives the view that owns this panel.
    explicit ScriptedSavePanel(std::optional<QString>& answer)
        : answer_(answer)
    {
    }

    // Ignores the file types and suggested name and returns the current answer; an empty optional
    // acts as the user cancelling the panel.
    std::optional<QString> runModal(const QStringList&, const QString&) override { return answer_; }

private:
    std::optional<QString>& answer_;
};

// The settings over a real coordinator whose workplace use is attested, in
// a window of their own; the window actions are recorded in order.
class PrivacySettingsViewTest : public ::testing::Test {
protected:
    // Supplies the stores, defaults and model-presence settings that both the coordinator and the
    // view are built from; a test may change fields such as murmuroModelsMissing or the consent
    // store before calling show.
    Corvale::coordinator_testing::CoordinatorEnvironment env;
    // Launched in SetUp after the attestation is written, so each test starts with a current
    // workplace attestation and, as the tests assert, a ready workday.
    std::unique_ptr<AppCoordinator> coordinator;
    // Raw app information wrapped anew on each info call; a test may replace it before show, as
    // the About test does to give the build number as a number rather than a string.
    Json info = Json { { "CFBundleShortVersionString", "1.4.2" }, { "CFBundleVersion", "57" } };
    // Incremented on each call of the info callback; the About test expects one call in all,
    // across renders and a second showing.
    int infoReads = 0;
    // Every render reads the settings store through here.
    QStringList steps;
    // Returned by the scripted save panel at each export; leaving it empty makes the export a
    // cancel.
    std::optional<QString> panelAnswer;
    // Replaced by each call to show; the window callbacks capture this fixture and reach the view
    // through it, so they act on whichever view is current.
    std::unique_ptr<PrivacySettingsView> view;

    void SetUp() override
    {
        // Attesting before launch lets the coordinator start with an attestation already in the
        // consent store.
        env.attest();
        coordinator = env.launch();
    }

    // Builds the view from the coordinator's objects and the environment's stores. The dismiss
    // callback records a step and closes the view; the main-window callback only records a step.
    // Without an update service the update controls are expected hidden. The scripted panel goes
    // in before the first show, and settle lets the first render's queued work finish before the
    // reference is returned.
    PrivacySettingsView& show(Corvale::AppUpdateService* updates = nullptr)
    {
        view = std::make_unique<PrivacySettingsView>(PrivacySettingsView::Objects::of(coordinator->objects()),
            PrivacySettingsView::Dependencies {
                .stores = env.stores,
                .updates = updates,
                .window = { .dismiss =
                                [this] {
                                    // The step is recorded before the close, so the order of steps
                                    // is the order of the calls; the restore test expects dismiss
                                    // first, then the main window.
                                    steps << QStringLiteral("dismiss");
                                    view->close();
                                },
                    .openMainWindow = [this] { steps << QStringLiteral("main window"); } },
                .info =
                    [this] {
                        // Counted on every call so a test can tell whether the view caches the
                        // information or asks for it again on each render.
                        ++infoReads;
                        return Platform::AppInfo(info);
                    },
            });
        // Installed before the view is shown, so every export in a test goes through the scripted
        // answer.
        view->setSavePanel(std::make_unique<ScriptedSavePanel>(panelAnswer));
        view->show();
        settle();
        return *view;
    }

    // isVisibleTo asks about visibility relative to the view, not the screen: it is true when the
    // widget and its ancestors up to the view are not hidden, even while the window itself is
    // hidden or minimised.
    bool shown(const QWidget* widget) const { return widget->isVisibleTo(view.get()); }

    // The start-up look for the Kokoro model has come back.
    bool kokoroLookedFor() const
    {
        // Unknown is the state before the disk check comes back; any other value, modelMissing
        // included, means the check has finished.
        return coordinator->practiceSpeech().kokoroAvailability() != KokoroAvailability::unknown;
    }

    // Wholly inside the visible part of the scrolling form.
    bool onScreen(const QWidget* widget) const
    {
        const QWidget* viewport = view->scrollArea()->viewport();
        // Maps the widget's top-left corner into viewport coordinates and requires the whole
        // widget rectangle to fit inside the viewport; a widget only partly scrolled into view
        // counts as off screen.
        return viewport->rect().contains(QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size()));
    }
};

TEST_F(PrivacySettingsViewTest, TheVoicePickerAndItsPreview)
{
    PrivacySettingsView& settings = show();
    // With the Kokoro model, whose look at the disk has come back (finding
    // none, as on every machine without it).
    ASSERT_TRUE(eventually([&] { return kokoroLookedFor(); }));
    // Forced only after the real look has come back, so its result cannot later replace the
    // available state this test sets.
    Corvale::CoordinatorState::setKokoroAvailability(*coordinator, KokoroAvailability::available);
    EXPECT_FALSE(shown(settings.voiceUnavailableLabel()));
    QStringList labels;
    for (const auto& voice : coordinator->availablePracticeVoices()) {
        labels << voice.label();
    }
    // At least two voices are needed because the test chooses the second row and expects its id to
    // become the chosen identifier.
    ASSERT_GE(labels.size(), 2);
    // The rows match the coordinator's voice labels one for one and in order, with no suffix,
    // since the model is now available.
    EXPECT_EQ(rowTitles(settings.voicePicker()), labels);
    EXPECT_EQ(settings.voicePicker()->titleLabel()->text(), "英文人声");
    choose(settings.voicePicker(), labels[1]);
    EXPECT_EQ(coordinator->practiceVoiceIdentifier(), coordinator->availablePracticeVoices()[1].id);

    // With a voice chosen and nothing being prepared, the preview button is enabled and neither
    // the activity indicator nor its label shows.
    EXPECT_EQ(settings.previewButton()->text(), "试听人声");
    EXPECT_TRUE(settings.previewButton()->isEnabled());
    EXPECT_FALSE(shown(settings.previewIndicator()));
    EXPECT_FALSE(shown(settings.preparingVoiceLabel()));

    // While a voice is being prepared, the preview is disabled and the indicator and its label
    // appear.
    Corvale::CoordinatorState::setIsPreparingPracticeVoice(*coordinator, true);
    EXPECT_FALSE(settings.previewButton()->isEnabled());
    EXPECT_TRUE(shown(settings.previewIndicator()));
    EXPECT_TRUE(shown(settings.preparingVoiceLabel()));
    EXPECT_EQ(settings.preparingVoiceLabel()->text(), "正在生成语音…");

    Corvale::CoordinatorState::setIsPreparingPracticeVoice(*coordinator, false);
    // Preparation has ended, but with the identifier cleared no voice is chosen, so the preview
    // stays disabled.
    Corvale::CoordinatorState::setPracticeVoiceIdentifier(*coordinator, QString());
    EXPECT_FALSE(settings.previewButton()->isEnabled()) << "no voice chosen";

    EXPECT_FALSE(shown(settings.voiceNoticeLabel()));
    // The notice label is hidden until a notice is set, then shows its text in the look's orange
    // as plain text, so any markup in a notice reaches the user as literal characters.
    Corvale::CoordinatorState::setPracticeVoiceNotice(
        *coordinator, QStringLiteral("内置自然人声暂时无法使用，已改用系统人声。"));
    EXPECT_TRUE(shown(settings.voiceNoticeLabel()));
    EXPECT_EQ(settings.voiceNoticeLabel()->text(), "内置自然人声暂时无法使用，已改用系统人声。");
    EXPECT_EQ(settings.voiceNoticeLabel()->palette().color(QPalette::WindowText), Corvale::Look::orange());
    EXPECT_EQ(settings.voiceNoticeLabel()->textFormat(), Qt::PlainText);
}

// Without its model no Kokoro voice can speak: the picker keeps them all,
// greyed out and refused, recommends none, and says why, how to make the
// model and who speaks instead, before anything is played; the system voice
// still previews. Once the model is found the voices are a choice again.
TEST_F(PrivacySettingsViewTest, WithoutTheKokoroModelTheVoicesShowAsUnavailableAndWhy)
{
    // The same reason text is expected in every row's tooltip and inside the unavailable label,
    // between a fixed prefix and a sentence saying the system voice reads meanwhile.
    const QString reason
        = QStringLiteral("本机没有 Kokoro 模型。需要先用 scripts/convert-models 生成模型，见 README“Models”。");
    PrivacySettingsView& settings = show();
    ASSERT_TRUE(eventually([&] { return kokoroLookedFor(); }));
    // On a machine without the model, the look ends in modelMissing.
    EXPECT_EQ(coordinator->practiceSpeech().kokoroAvailability(), KokoroAvailability::modelMissing);
    SettingsPicker* picker = settings.voicePicker();
    // Kept so the test can show that choosing a refused row leaves the chosen voice as it was.
    const QString chosen = coordinator->practiceVoiceIdentifier();

    const QStringList titles = rowTitles(picker);
    ASSERT_EQ(titles.size(), coordinator->availablePracticeVoices().size());
    // Rows 0 and 5 carry the unavailable suffix, and while the model is missing no row carries the
    // recommended marker.
    EXPECT_EQ(titles[0], "Heart · 美式女声（不可用）");
    EXPECT_EQ(titles[5], "Liam · 美式男声（不可用）");
    EXPECT_FALSE(titles.join(QString()).contains(QStringLiteral("推荐")));
    // Every row is refused and every row's tooltip is the one reason.
    for (int index = 0; index < titles.size(); ++index) {
        EXPECT_FALSE(picker->isRowChoosable(index)) << index;
        EXPECT_EQ(picker->comboBox()->itemData(index, Qt::ToolTipRole).toString(), reason) << index;
    }
    EXPECT_TRUE(shown(settings.voiceUnavailableLabel()));
    EXPECT_EQ(settings.voiceUnavailableLabel()->text(),
        QStringLiteral("Kokoro 人声暂不能选择：") + reason + QStringLiteral("在此之前，例句由系统人声朗读。"));
    EXPECT_EQ(settings.voiceUnavailableLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(shown(settings.voiceNoticeLabel())) << "nothing was played";
    // The preview stays enabled although every row is refused, because the system voice still
    // previews.
    EXPECT_TRUE(settings.previewButton()->isEnabled()) << "the system voice previews";

    // Choosing refused row 1 leaves the identifier unchanged and resets the combo to row 0, the
    // voice that was already chosen.
    choose(picker, titles[1]);
    EXPECT_EQ(coordinator->practiceVoiceIdentifier(), chosen);
    EXPECT_EQ(picker->comboBox()->currentText(), titles[0]) << "the box goes back to the voice chosen";

    // Changing availability updates the rows with no re-show: row 0 drops the suffix and regains
    // the recommended marker, rows become choosable again and the unavailable label hides.
    Corvale::CoordinatorState::setKokoroAvailability(*coordinator, KokoroAvailability::available);
    EXPECT_EQ(rowTitles(picker)[0], "Heart · 美式女声 · 推荐");
    EXPECT_TRUE(picker->isRowChoosable(1));
    EXPECT_FALSE(shown(settings.voiceUnavailableLabel()));
    // Bella's row is now a plain title, so choosing it sets its identifier.
    choose(picker, QStringLiteral("Bella · 美式女声"));
    EXPECT_EQ(coordinator->practiceVoiceIdentifier(), "af_bella");
}

TEST_F(PrivacySettingsViewTest, TheEnginePickerIsLockedWhileCaptureRunsOrStarts)
{
    // Cleared before show, so the view finds both engines available and the second row has no
    // unavailable suffix.
    env.murmuroModelsMissing = std::nullopt;
    PrivacySettingsView& settings = show();
    EXPECT_FALSE(shown(settings.engineUnavailableLabel()));
    EXPECT_EQ(rowTitles(settings.enginePicker()), (QStringList { "系统本机转写", "Murmuro · Parakeet v2（英文）" }));
    choose(settings.enginePicker(), QStringLiteral("Murmuro · Parakeet v2（英文）"));
    EXPECT_EQ(coordinator->transcriptionEngine(), TranscriptionEngine::murmuro);

    // Capturing locks the picker; paused unlocks it; preparing capture locks it again even while
    // paused.
    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::capturing);
    EXPECT_FALSE(settings.enginePicker()->isEnabled());
    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);
    EXPECT_TRUE(settings.enginePicker()->isEnabled()) << "a change while paused applies at the next resume";
    Corvale::CoordinatorState::setIsPreparingCapture(*coordinator, true);
    EXPECT_FALSE(settings.enginePicker()->isEnabled());
}

// The transducer's row stays without its models, greyed out with the reason
// beside it, and is refused; opening the window again looks at the disk
// again, so models made meanwhile make it a choice.
TEST_F(PrivacySettingsViewTest, AnEngineWithoutItsModelsIsShownUnavailableWithItsReason)
{
    const QString reason
        = QStringLiteral("App 内置语音模型不可用。需要先用 scripts/convert-models 生成模型，见 README“Models”。");
    // The default environment reports the transducer models missing, so row 1 is suffixed, refused
    // and given the reason as a tooltip, while row 0, the system engine, stays choosable.
    PrivacySettingsView& settings = show();
    SettingsPicker* picker = settings.enginePicker();
    EXPECT_EQ(rowTitles(picker), (QStringList { "系统本机转写", "Murmuro · Parakeet v2（英文）（不可用）" }));
    EXPECT_TRUE(picker->isRowChoosable(0));
    EXPECT_FALSE(picker->isRowChoosable(1));
    EXPECT_EQ(picker->comboBox()->itemData(1, Qt::ToolTipRole).toString(), reason);
    EXPECT_TRUE(shown(settings.engineUnavailableLabel()));
    EXPECT_EQ(settings.engineUnavailableLabel()->text(),
        QStringLiteral("Murmuro · Parakeet v2（英文）暂不能选择：") + reason);

    // Choosing the refused row keeps the system engine and puts the combo back on row 0.
    choose(picker, QStringLiteral("Murmuro · Parakeet v2（英文）（不可用）"));
    EXPECT_EQ(coordinator->transcriptionEngine(), TranscriptionEngine::apple);
    EXPECT_EQ(picker->comboBox()->currentIndex(), 0) << "the box goes back to the engine chosen";

    // The models are looked for when the window is shown, so the flag is cleared and the window
    // hidden and shown again; settle lets that show's work finish before the rows are checked.
    env.murmuroModelsMissing = std::nullopt;
    view->hide();
    view->show();
    settle();
    // The picker pointer taken before the re-show is still used here, so the same picker object is
    // rebuilt in place rather than replaced.
    EXPECT_EQ(rowTitles(picker), (QStringList { "系统本机转写", "Murmuro · Parakeet v2（英文）" }));
    EXPECT_TRUE(picker->isRowChoosable(1));
    EXPECT_FALSE(shown(settings.engineUnavailableLabel()));
    choose(picker, QStringLiteral("Murmuro · Parakeet v2（英文）"));
    EXPECT_EQ(coordinator->transcriptionEngine(), TranscriptionEngine::murmuro);
}

TEST_F(PrivacySettingsViewTest, TurningTheCloudSwitchOnOnlyAsksAndOffRevokes)
{
    PrivacySettingsView& settings = show();
    QCheckBox* cloud = settings.cloudSwitch();
    EXPECT_EQ(cloud->text(), "允许云端 AI 分析");
    ASSERT_FALSE(coordinator->cloudAnalysisAllowed());

    // Clicking the switch while it is off only opens the consent sheet; the switch stays unchecked
    // and no cloud choice is stored until the sheet is answered.
    cloud->click();
    Corvale::CloudConsentView* sheet = settings.cloudConsentSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(cloud->isChecked()) << "off until the sheet is answered";
    EXPECT_EQ(env.stores.consent.cloudChoice(), std::nullopt);
    // Choosing local only closes the sheet without allowing, so the switch stays off.
    sheet->localOnlyButton()->click();
    EXPECT_FALSE(cloud->isChecked());

    cloud->click();
    // The sheet is fetched again after the second click; the confirmation box is ticked before the
    // allow button is pressed.
    sheet = settings.cloudConsentSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->confirmationBox()->click();
    sheet->allowCloudButton()->click();
    EXPECT_TRUE(coordinator->cloudAnalysisAllowed());
    EXPECT_TRUE(cloud->isChecked());

    // Turning the switch off shows no sheet and stores an explicit false, which differs from the
    // empty choice at the start of the test.
    cloud->click();
    EXPECT_EQ(settings.cloudConsentSheet(), nullptr);
    EXPECT_FALSE(coordinator->cloudAnalysisAllowed());
    EXPECT_EQ(env.stores.consent.cloudChoice(), false);
    EXPECT_FALSE(cloud->isChecked());
}

TEST_F(PrivacySettingsViewTest, WithdrawingTheWorkplaceConsentReturnsToSetup)
{
    PrivacySettingsView& settings = show();
    ASSERT_EQ(coordinator->workdayState(), WorkdayState::ready);
    // With the attestation written in SetUp, the withdrawal button starts enabled.
    EXPECT_TRUE(settings.revokeConsentButton()->isEnabled());

    settings.revokeConsentButton()->click();
    SettingsAlertBox* alert = settings.revocationAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "撤回转写使用确认？");
    EXPECT_EQ(
        alert->informativeText(), "将停止转写和分析、关闭云端分析。已保存的内容不会删除；再次转写前需要重新确认。");
    EXPECT_EQ(alert->confirmButton()->text(), "撤回并停止");
    // Cancelling leaves the workday ready; settle lets the alert go away before its pointer is
    // expected null.
    alert->cancelButton()->click();
    settle();
    EXPECT_EQ(coordinator->workdayState(), WorkdayState::ready);
    EXPECT_EQ(settings.revocationAlert(), nullptr);

    settings.revokeConsentButton()->click();
    // The withdrawal completes asynchronously, so the state is polled until it becomes
    // setupRequired; the button then disables because no current attestation is left.
    settings.revocationAlert()->confirmButton()->click();
    ASSERT_TRUE(eventually([&] { return coordinator->workdayState() == WorkdayState::setupRequired; }));
    EXPECT_FALSE(env.stores.consent.hasCurrentAttestation());
    EXPECT_FALSE(settings.revokeConsentButton()->isEnabled()) << "no current attestation any more";
}

TEST_F(PrivacySettingsViewTest, WithoutAnAttestationTheWithdrawalIsDisabledAndReReadWhenShown)
{
    // Revoked before show, so the first render finds no attestation and disables the button.
    env.stores.consent.revokeWorkplace();
    PrivacySettingsView& settings = show();
    EXPECT_FALSE(settings.revokeConsentButton()->isEnabled());
    // Nothing observed changes when the attestation is stored elsewhere.
    env.attest();
    // Hiding and showing again re-reads the consent store; the check follows show with no settle,
    // so that read happens during show.
    settings.hide();
    settings.show();
    EXPECT_TRUE(settings.revokeConsentButton()->isEnabled());
}

TEST_F(PrivacySettingsViewTest, AboutShowsTheSupportLinkAndTheVersionAndNoUpdateControlsWithoutTheService)
{
    // The build number is given as a number here; the version label then shows a dash in place of
    // the build, as the expectation below records.
    info = Json { { "CFBundleShortVersionString", "1.4.2" }, { "CFBundleVersion", 57 } };
    // Records the URLs opened while it lives, so the support link's click can be checked as a
    // single mailto URL.
    Corvale::legal_testing::RecordedUrls urls;
    PrivacySettingsView& settings = show();
    EXPECT_EQ(settings.supportLink()->text(), "联系支持：support@corvale.example");
    settings.supportLink()->click();
    ASSERT_EQ(urls.opened.size(), 1u);
    EXPECT_EQ(urls.opened[0], QUrl(QStringLiteral("mailto:support@corvale.example")));
    EXPECT_EQ(settings.versionLabel()->text(), "版本 1.4.2（—）");
    // Without an update service both update controls stay hidden.
    EXPECT_FALSE(shown(settings.checkForUpdatesButton()));
    EXPECT_FALSE(shown(settings.betaUpdatesSwitch()));

    // The information comes from a file: renders and showings do not read it again.
    Corvale::CoordinatorState::setIsPreparingPracticeVoice(*coordinator, true);
    Corvale::CoordinatorState::setIsPreparingPracticeVoice(*coordinator, false);
    settings.hide();
    settings.show();
    // One read in all: the two state changes and the re-show each render without asking for the
    // information again.
    EXPECT_EQ(infoReads, 1);
}

TEST_F(PrivacySettingsViewTest, TheUpdateControlsFollowTheServiceAndTheBetaSwitchWritesItsKey)
{
    Platform::qt::FakeUpdater* updater = nullptr;
    // The factory records the fake updater it makes, and the environment's defaults are passed in
    // so the beta switch writes where the test later reads.
    Corvale::AppUpdateService updates { Corvale::AppUpdateService::Dependencies {
        .makeController =
            [&updater](Platform::qt::UpdaterDelegate& delegate) {
                auto made = std::make_unique<Platform::qt::FakeUpdater>(delegate);
                updater = made.get();
                return made;
            },
        .info =
            [] {
                return Platform::AppInfo(Json { { "CorvaleBackendEnvironment", "production" },
                    { "SUFeedURL", "https://updates.corvale.example/appcast.xml" },
                    { "SUPublicEDKey", "WlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlo=" } });
            },
        .defaults = env.defaults,
    } };
    // configure is what makes the controller, so the updater pointer is only set after it.
    updates.configure(coordinator->session(), coordinator->reviewOutcomes());
    ASSERT_NE(updater, nullptr);
    PrivacySettingsView& settings = show(&updates);
    EXPECT_TRUE(shown(settings.checkForUpdatesButton()));
    EXPECT_EQ(settings.checkForUpdatesButton()->text(), "检查更新…");
    EXPECT_TRUE(settings.checkForUpdatesButton()->isEnabled());
    // The button turns a click into one user check and follows the updater's can-check flag,
    // disabling when it turns false.
    settings.checkForUpdatesButton()->click();
    EXPECT_EQ(updater->userChecks, 1);
    updater->setCanCheck(false);
    EXPECT_FALSE(settings.checkForUpdatesButton()->isEnabled());

    EXPECT_EQ(settings.betaUpdatesSwitch()->text(), "接收测试版更新");
    EXPECT_FALSE(settings.betaUpdatesSwitch()->isChecked());
    // Each click flips the stored beta key; with the key on, the service allows only the beta
    // channel for this updater.
    settings.betaUpdatesSwitch()->click();
    EXPECT_TRUE(env.defaults.boolForKey("corvale.update.beta"));
    EXPECT_EQ(updates.allowedChannels(*updater), (std::set<std::string> { "beta" }));
    settings.betaUpdatesSwitch()->click();
    EXPECT_FALSE(env.defaults.boolForKey("corvale.update.beta"));
}

TEST_F(PrivacySettingsViewTest, KeepsItsFrameWithTheRowsCollapsedOrExpanded)
{
    PrivacySettingsView& settings = show();
    // The window is 680 by 760 when collapsed, and the same size is expected once both groups are
    // expanded.
    EXPECT_EQ(settings.size(), QSize(680, 760));
    EXPECT_FALSE(settings.isAdvancedReviewExpanded());
    EXPECT_FALSE(settings.isMaintenanceExpanded());
    EXPECT_EQ(settings.advancedReviewGroup()->chevronSymbol(), "chevron.right");
    // The trailing summary of the collapsed group shows the default pipeline: all segments, then
    // 80, 40 and 3.
    EXPECT_EQ(settings.advancedReviewGroup()->trailingLabel()->text(), "全部片段 → 80 → 40 → 3");
    EXPECT_FALSE(shown(settings.advancedReviewSettings()));

    // Each group animates for 200 ms; finishing the animation at once lets both be checked
    // expanded without waiting on timers.
    for (SettingsExpandableGroup* group : { settings.advancedReviewGroup(), settings.maintenanceGroup() }) {
        group->rowButton()->click();
        EXPECT_EQ(group->animation()->totalDuration(), 200);
        finishAnimation(group);
    }
    settle();
    EXPECT_TRUE(settings.isAdvancedReviewExpanded());
    EXPECT_TRUE(settings.isMaintenanceExpanded());
    EXPECT_EQ(settings.advancedReviewGroup()->chevronSymbol(), "chevron.down");
    EXPECT_TRUE(shown(settings.advancedReviewSettings()));
    EXPECT_TRUE(shown(settings.exportButton()));
    EXPECT_EQ(settings.size(), QSize(680, 760));
    // The form's content grows taller than the fixed window, so the expanded groups scroll inside
    // the frame instead of growing it.
    EXPECT_GT(settings.scrollArea()->widget()->height(), 760) << "the form scrolls inside the frame";
}

TEST_F(PrivacySettingsViewTest, TheExportLeavesItsMessageUnlessCancelledAndTheRowHidesIt)
{
    ScratchDirectory folder;
    PrivacySettingsView& settings = show();
    // The export button sits in the maintenance group, so the group is expanded first.
    settings.maintenanceGroup()->rowButton()->click();
    finishAnimation(settings.maintenanceGroup());

    panelAnswer = QString::fromStdString((folder.path() / "corvale-diagnostics.txt").string());
    settings.exportButton()->click();
    // The export outcome arrives asynchronously, so the message is polled until it is set.
    ASSERT_TRUE(eventually([&] { return settings.diagnosticExportMessage().has_value(); }));
    EXPECT_TRUE(QFile::exists(*panelAnswer));
    EXPECT_EQ(settings.diagnosticExportMessage(), "日志已导出；只有你主动分享时才会发送。");
    EXPECT_TRUE(shown(settings.exportMessageLabel()));
    EXPECT_EQ(settings.exportMessageLabel()->text(), "日志已导出；只有你主动分享时才会发送。");

    // Cancelling keeps the earlier success message; drainStorage makes sure any outcome the click
    // might have queued has arrived before the label is checked.
    panelAnswer = std::nullopt;
    settings.exportButton()->click();
    drainStorage();
    EXPECT_EQ(settings.exportMessageLabel()->text(), "日志已导出；只有你主动分享时才会发送。") << "a cancel keeps it";

    // A folder that does not exist makes the write fail, and the failure text replaces the success
    // message.
    panelAnswer = QString::fromStdString((folder.path() / "missing" / "corvale-diagnostics.txt").string());
    settings.exportButton()->click();
    EXPECT_TRUE(eventually(
        [&] { return settings.exportMessageLabel()->text() == "无法导出日志，请选择其他保存位置后重试。"; }));

    // Collapsing hides the message label with the group; expanding again shows the same failure
    // text, so collapsing does not clear the message.
    settings.maintenanceGroup()->rowButton()->click();
    finishAnimation(settings.maintenanceGroup());
    EXPECT_FALSE(shown(settings.exportMessageLabel()));
    settings.maintenanceGroup()->rowButton()->click();
    finishAnimation(settings.maintenanceGroup());
    EXPECT_TRUE(shown(settings.exportMessageLabel()));
    EXPECT_EQ(settings.exportMessageLabel()->text(), "无法导出日志，请选择其他保存位置后重试。");
}

// The report is written on the storage executor: the form keeps turning
// meanwhile and shows the outcome once the file is written, unless the form
// was closed and started afresh in between.
TEST_F(PrivacySettingsViewTest, TheExportIsWrittenOffTheGuiThreadAndItsOutcomeFollows)
{
    ScratchDirectory folder;
    PrivacySettingsView& settings = show();
    settings.maintenanceGroup()->rowButton()->click();
    finishAnimation(settings.maintenanceGroup());
    panelAnswer = QString::fromStdString((folder.path() / "corvale-diagnostics.txt").string());
    {
        // While the hold lives, running the queued GUI work neither writes the file nor sets a
        // message; both arrive only after the block ends.
        Corvale::testing::StorageHold storage;
        settings.exportButton()->click();
        Corvale::testing::runQueuedWork();
        EXPECT_FALSE(QFile::exists(*panelAnswer)) << "written before the storage executor was free";
        EXPECT_EQ(settings.diagnosticExportMessage(), std::nullopt);
    }
    EXPECT_TRUE(eventually([&] { return settings.diagnosticExportMessage().has_value(); }));
    EXPECT_EQ(settings.exportMessageLabel()->text(), "日志已导出；只有你主动分享时才会发送。");
    EXPECT_TRUE(QFile::exists(*panelAnswer));

    // This export goes to a missing folder and is held while the form is closed and shown again,
    // so its outcome can only arrive after the new form exists.
    panelAnswer = QString::fromStdString((folder.path() / "missing" / "corvale-diagnostics.txt").string());
    {
        Corvale::testing::StorageHold storage;
        settings.exportButton()->click();
        settings.close();
        settle();
        settings.show();
        settle();
    }
    drainStorage();
    // Once storage is drained, the new form still has no message, so the outcome of the export
    // started before the close is dropped.
    EXPECT_EQ(settings.diagnosticExportMessage(), std::nullopt) << "the closed form's export speaks to no new form";
}

TEST_F(PrivacySettingsViewTest, RestoreIsDisabledWhileCaptureStartsOrWindsDown)
{
    PrivacySettingsView& settings = show();
    // Preparing and finalizing capture are checked one at a time, each enough on its own to
    // disable restore.
    EXPECT_TRUE(settings.restoreButton()->isEnabled());
    Corvale::CoordinatorState::setIsPreparingCapture(*coordinator, true);
    EXPECT_FALSE(settings.restoreButton()->isEnabled());
    Corvale::CoordinatorState::setIsPreparingCapture(*coordinator, false);
    Corvale::CoordinatorState::setIsFinalizingCapture(*coordinator, true);
    EXPECT_FALSE(settings.restoreButton()->isEnabled());
}

TEST_F(PrivacySettingsViewTest, ARestoreHidesTheConsentSheetRestoresThenClosesAndBringsTheMainWindow)
{
    PrivacySettingsView& settings = show();
    // The consent sheet is opened and a non-default local limit set, so the restore has visible
    // work: the sheet must go and the limit return to 80.
    settings.cloudSwitch()->click();
    ASSERT_NE(settings.cloudConsentSheet(), nullptr);
    Corvale::CoordinatorState::setReviewLocalLimit(*coordinator, 30);

    settings.restoreButton()->click();
    SettingsAlertBox* alert = settings.resetAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "恢复默认设置？");
    EXPECT_EQ(alert->informativeText(),
        "将停止当前转写、分析和播放，重置转写方式、人声、高级参数、个性化规则及调试设置，并撤回转写和云端授权。\n\n"
        "转写、历史复盘和收藏不会删除。下次使用需重新确认；系统的麦克风权限不受影响。");
    // Confirming hides the sheet at once, but the window steps wait for the restore to finish.
    alert->confirmButton()->click();
    EXPECT_EQ(settings.cloudConsentSheet(), nullptr) << "the sheet goes first";
    EXPECT_TRUE(steps.isEmpty()) << "nothing closes before the restore";

    // Polled until both steps are in; dismiss comes before the main-window request.
    ASSERT_TRUE(eventually([&] { return steps.size() == 2; }));
    EXPECT_EQ(steps, (QStringList { "dismiss", "main window" }));
    EXPECT_EQ(coordinator->settingsMessage(),
        "已恢复默认设置并撤回使用授权。转写、复盘和收藏已保留；请重新完成首次使用确认。");
    EXPECT_EQ(coordinator->reviewLocalLimit(), 80);
    EXPECT_EQ(coordinator->workdayState(), WorkdayState::setupRequired);
}

TEST_F(PrivacySettingsViewTest, ARefusedRestoreKeepsTheWindowOpenWithItsReasonUnderTheDeletions)
{
    PrivacySettingsView& settings = show();
    // A busy backend review makes the coordinator refuse the restore with a message.
    Corvale::BackendMainReviewModelTestAccess::setBusy(coordinator->backendReview(), true);
    settings.maintenanceGroup()->rowButton()->click();
    finishAnimation(settings.maintenanceGroup());
    settle();
    // Scrolled just far enough to reach the button: the deletions lie below.
    settings.scrollArea()->ensureWidgetVisible(settings.restoreButton(), 0, 0);
    ASSERT_TRUE(onScreen(settings.restoreButton()));
    ASSERT_FALSE(onScreen(settings.deleteAllButton()));
    settings.restoreButton()->click();
    settings.resetAlert()->confirmButton()->click();
    // The refusal arrives asynchronously as the settings message; settle lets the form render it
    // and scroll before the checks.
    ASSERT_TRUE(eventually([&] { return coordinator->settingsMessage().has_value(); }));
    settle();
    EXPECT_EQ(coordinator->settingsMessage(), "请先查看或停止待完成的复盘，再恢复设置。");
    EXPECT_TRUE(steps.isEmpty()) << "neither closed nor switched to the main window";
    EXPECT_TRUE(settings.isVisible());
    EXPECT_TRUE(shown(settings.settingsMessageLabel()));
    EXPECT_EQ(settings.settingsMessageLabel()->text(), "请先查看或停止待完成的复盘，再恢复设置。");
    EXPECT_TRUE(onScreen(settings.settingsMessageLabel())) << "the reason is brought into view";
    // The refused restore leaves the workday ready.
    EXPECT_EQ(coordinator->workdayState(), WorkdayState::ready);
}

TEST_F(PrivacySettingsViewTest, EscapeAnswersNoAlert)
{
    PrivacySettingsView& settings = show();
    // A non-default limit lets the test see below that no restore went through.
    Corvale::CoordinatorState::setReviewLocalLimit(*coordinator, 30);
    // Each entry pairs a button with a getter, not a pointer, because the alert exists only after
    // the click; both deletion buttons share the one deletion alert.
    const std::vector<std::pair<QPushButton*, std::function<SettingsAlertBox*()>>> alerts {
        { settings.revokeConsentButton(), [&] { return settings.revocationAlert(); } },
        { settings.restoreButton(), [&] { return settings.resetAlert(); } },
        { settings.deleteTodayButton(), [&] { return settings.deletionAlert(); } },
        { settings.deleteAllButton(), [&] { return settings.deletionAlert(); } },
    };
    for (const auto& [button, alert] : alerts) {
        button->click();
        ASSERT_NE(alert(), nullptr) << button->text().toStdString();
        // Escape is sent to the alert itself; settle lets its dismissal finish before it is
        // expected gone.
        QTest::keyClick(alert(), Qt::Key_Escape);
        settle();
        EXPECT_EQ(alert(), nullptr) << button->text().toStdString();
    }
    // After all four escapes nothing happened: no deletion target, no message, the limit still 30,
    // the workday still ready and no window steps.
    EXPECT_EQ(settings.deletionTarget(), std::nullopt);
    EXPECT_EQ(coordinator->settingsMessage(), std::nullopt) << "nothing restored or deleted";
    EXPECT_EQ(coordinator->reviewLocalLimit(), 30);
    EXPECT_EQ(coordinator->workdayState(), WorkdayState::ready) << "nothing revoked";
    EXPECT_TRUE(steps.isEmpty());
}

TEST_F(PrivacySettingsViewTest, TheDeletionAlertSaysWhatItDeletesAndCancelClearsTheTarget)
{
    PrivacySettingsView& settings = show();
    // The deletions sit in their own section under a danger header.
    EXPECT_EQ(settings.dangerSection()->header()->text(), "危险操作");
    // The target is set by the click itself, before the alert is answered.
    settings.deleteTodayButton()->click();
    EXPECT_EQ(settings.deletionTarget(), Corvale::DeletionTarget::today);
    SettingsAlertBox* alert = settings.deletionAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "删除今天的数据？");
    EXPECT_EQ(alert->informativeText(), "这会永久删除今天的本机转写和复盘，无法撤销。其他日期的数据不受影响。");
    // Cancel clears the target at once; settle then lets the alert go before the next button is
    // clicked.
    alert->cancelButton()->click();
    EXPECT_EQ(settings.deletionTarget(), std::nullopt);
    settle();

    settings.deleteAllButton()->click();
    alert = settings.deletionAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "删除本机转写和复盘历史？");
    EXPECT_EQ(alert->informativeText(),
        "这会永久删除本机保存的转写、历史复盘、收藏、个性化规则和诊断日志，无法撤销。不会删除账号、云端内容或任务恢复记"
        "录；进行中的云端复盘须先处理。");
    EXPECT_EQ(alert->confirmButton()->text(), "删除");
    // Confirming clears the target straight away; the deletion's outcome arrives later as the
    // settings message, which the form then shows.
    alert->confirmButton()->click();
    EXPECT_EQ(settings.deletionTarget(), std::nullopt);
    ASSERT_TRUE(eventually([&] { return coordinator->settingsMessage().has_value(); }));
    EXPECT_EQ(settings.settingsMessageLabel()->text(),
        "本机转写、复盘历史、收藏、个性化规则和诊断日志已删除；账号与云端任务记录未删除。");
}

// The window lives for the whole run: out of sight, the form must not read
// the settings store at every coordinator change, capture included.
TEST_F(PrivacySettingsViewTest, OutOfSightItRendersNothingAndShowsFreshValuesWhenBack)
{
    PrivacySettingsView& settings = show();
    // One way of leaving the window and coming back, with the state to apply while away and the
    // summary and message expected on return.
    struct Away {
        const char* name;
        std::function<void()> leave;
        std::function<void()> back;
        bool preparing;
        int localLimit;
        const char* summary;
        const char* message;
    };
    // A local limit of 30 pulls the candidate limit from 40 down to 30, hence 30 → 30 in the
    // summary; 20 then gives 20 → 20, with the card limit left at 3.
    const Away ways[] = {
        { "hidden", [&] { settings.hide(); }, [&] { settings.show(); }, true, 30, "全部片段 → 30 → 30 → 3",
            "今天的加密转写和复盘已删除。" },
        { "minimised", [&] { settings.showMinimized(); }, [&] { settings.showNormal(); }, false, 20,
            "全部片段 → 20 → 20 → 3", "请先查看或停止待完成的复盘，再恢复设置。" },
    };
    for (const Away& away : ways) {
        SCOPED_TRACE(away.name);
        // Taken before leaving, so the checks made while away compare with what was last rendered.
        const bool restoreEnabled = settings.restoreButton()->isEnabled();
        const QString summary = settings.advancedReviewGroup()->trailingLabel()->text();
        const bool attested = settings.revokeConsentButton()->isEnabled();
        away.leave();
        settle();
        // The attestation is not observed: only a render on return reads it.
        if (attested) {
            env.stores.consent.revokeWorkplace();
        } else {
            env.stores.consent.acceptCurrentVersion();
        }
        Corvale::CoordinatorState::setIsPreparingCapture(*coordinator, away.preparing);
        Corvale::CoordinatorState::setReviewLocalLimit(*coordinator, away.localLimit);
        Corvale::CoordinatorState::setSettingsMessage(*coordinator, QString::fromUtf8(away.message));
        // While away, none of the changes reaches the form: each control still shows its value
        // from before.
        EXPECT_EQ(settings.revokeConsentButton()->isEnabled(), attested) << "no render out of sight";
        EXPECT_EQ(settings.restoreButton()->isEnabled(), restoreEnabled);
        EXPECT_EQ(settings.advancedReviewGroup()->trailingLabel()->text(), summary);

        away.back();
        settle();
        // On return every new value shows: the consent flip, restore and the engine picker enabled
        // exactly when capture is not being prepared, the new summary and the new message.
        EXPECT_EQ(settings.revokeConsentButton()->isEnabled(), !attested);
        EXPECT_EQ(settings.restoreButton()->isEnabled(), !away.preparing);
        EXPECT_EQ(settings.enginePicker()->isEnabled(), !away.preparing);
        EXPECT_EQ(settings.advancedReviewGroup()->trailingLabel()->text(), QString::fromUtf8(away.summary));
        EXPECT_TRUE(shown(settings.settingsMessageLabel()));
        EXPECT_EQ(settings.settingsMessageLabel()->text(), QString::fromUtf8(away.message));
    }
}

// As when the form is made anew: a closed window opens again with both rows
// collapsed, no export message, no deletion being confirmed and the form
// scrolled to its top. A minimise keeps all of it.
TEST_F(PrivacySettingsViewTest, ClosedTheFormStartsAfreshButMinimisedItKeepsItsState)
{
    ScratchDirectory folder;
    PrivacySettingsView& settings = show();
    panelAnswer = QString::fromStdString((folder.path() / "corvale-diagnostics.txt").string());
    QScrollBar* scroll = settings.scrollArea()->verticalScrollBar();
    // Expands whichever groups are collapsed, exports, scrolls to the bottom and leaves a
    // delete-all alert open, so every piece of state a close must reset is set.
    const auto leaveState = [&] {
        for (SettingsExpandableGroup* group : { settings.advancedReviewGroup(), settings.maintenanceGroup() }) {
            if (!group->isExpanded()) {
                group->rowButton()->click();
                finishAnimation(group);
            }
        }
        settle();
        settings.exportButton()->click();
        EXPECT_TRUE(eventually([&] { return settings.diagnosticExportMessage().has_value(); }));
        scroll->setValue(scroll->maximum());
        settings.deleteAllButton()->click();
    };

    leaveState();
    // A positive offset is needed, or the later check that a fresh form is scrolled to the top
    // would pass without proving anything.
    const int scrolledTo = scroll->value();
    ASSERT_GT(scrolledTo, 0);
    // A minimise and restore keep the expanded groups, the export message, the pending deletion
    // with its alert and the scroll offset.
    settings.showMinimized();
    settle();
    settings.showNormal();
    settle();
    EXPECT_TRUE(settings.isAdvancedReviewExpanded());
    EXPECT_TRUE(settings.isMaintenanceExpanded());
    EXPECT_EQ(settings.diagnosticExportMessage(), "日志已导出；只有你主动分享时才会发送。");
    EXPECT_EQ(settings.deletionTarget(), Corvale::DeletionTarget::all);
    EXPECT_NE(settings.deletionAlert(), nullptr);
    EXPECT_EQ(scroll->value(), scrolledTo);

    // A close and show reset all of it, collapsed chevrons included.
    settings.close();
    settle();
    settings.show();
    settle();
    EXPECT_FALSE(settings.isAdvancedReviewExpanded());
    EXPECT_FALSE(settings.isMaintenanceExpanded());
    EXPECT_EQ(settings.advancedReviewGroup()->chevronSymbol(), "chevron.right");
    EXPECT_EQ(settings.maintenanceGroup()->chevronSymbol(), "chevron.right");
    EXPECT_FALSE(shown(settings.advancedReviewSettings()));
    EXPECT_FALSE(shown(settings.exportButton()));
    EXPECT_EQ(settings.diagnosticExportMessage(), std::nullopt);
    EXPECT_EQ(settings.deletionTarget(), std::nullopt);
    EXPECT_EQ(settings.deletionAlert(), nullptr);
    EXPECT_EQ(scroll->value(), 0);

    // Expanding again shows the export button but no message, and no settings message appears
    // because the open deletion was never confirmed.
    settings.maintenanceGroup()->rowButton()->click();
    finishAnimation(settings.maintenanceGroup());
    EXPECT_TRUE(shown(settings.exportButton()));
    EXPECT_FALSE(shown(settings.exportMessageLabel())) << "no message until the next export";
    EXPECT_EQ(coordinator->settingsMessage(), std::nullopt) << "nothing was deleted";
}

TEST_F(PrivacySettingsViewTest, TitlesTheWindowItStandsIn)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("untitled"));
    // Built as a child of a plain window with only the stores; it renames the window it sits in on
    // the next turn of the event loop, so the title is unchanged until settle.
    auto* settings = new PrivacySettingsView(
        PrivacySettingsView::Objects::of(coordinator->objects()), { .stores = env.stores }, &window);
    (void)settings;
    window.show();
    EXPECT_EQ(window.windowTitle(), "untitled") << "on the next turn";
    settle();
    EXPECT_EQ(window.windowTitle(), "设置");
}

// ---- The advanced review settings.

class AdvancedReviewSettingsViewTest : public ::testing::Test {
protected:
    // Members initialise in declaration order: the environment, then the coordinator launched from
    // it, then the view over its review settings; no attestation is written here.
    Corvale::coordinator_testing::CoordinatorEnvironment env;
    std::unique_ptr<AppCoordinator> coordinator = env.launch();
    AdvancedReviewSettingsView view { coordinator->reviewSettings() };

    // Reads the pipeline strip's tiles: the first shows a fixed word and the next three the local,
    // candidate and card limits, as the expectations show.
    std::array<QString, 4> stripValues() const
    {
        std::array<QString, 4> values;
        // Reads exactly four tiles, so the strip's content must hold at least four.
        for (std::size_t index = 0; index < 4; ++index) {
            values[index] = view.pipeline()->content().tiles[index].value;
        }
        return values;
    }
};

TEST_F(AdvancedReviewSettingsViewTest, TheDefaultsShowEightyFortyAndThree)
{
    EXPECT_EQ(view.localPicker()->titleLabel()->text(), "本机最多精选多少段");
    EXPECT_EQ(view.localPicker()->comboBox()->currentText(), "最多 80 段");
    EXPECT_EQ(
        rowTitles(view.candidatePicker()), (QStringList { "最多 10 段", "最多 20 段", "最多 30 段", "最多 40 段" }));
    EXPECT_EQ(view.candidatePicker()->comboBox()->currentText(), "最多 40 段");
    EXPECT_EQ(rowTitles(view.cardPicker()), (QStringList { "最多 1 张", "最多 2 张", "最多 3 张" }));
    EXPECT_EQ(view.cardPicker()->comboBox()->currentText(), "最多 3 张");
    EXPECT_EQ(stripValues(), (std::array<QString, 4> { "全部", "80", "40", "3" }));
    // No pipeline step is active while no review runs.
    EXPECT_EQ(view.pipeline()->activeStep(), std::nullopt);
}

TEST_F(AdvancedReviewSettingsViewTest, ALocalLimitOfThirtyOffersThreeCandidateRows)
{
    // The candidate rows stop at the local limit: with local 30, the 40 row is not offered.
    Corvale::CoordinatorState::setReviewLocalLimit(*coordinator, 30);
    EXPECT_EQ(rowTitles(view.candidatePicker()), (QStringList { "最多 10 段", "最多 20 段", "最多 30 段" }));
}

TEST_F(AdvancedReviewSettingsViewTest, ChoosingTwentyLocallyLowersTheCandidateLimit)
{
    // Choosing 20 locally pulls the candidate limit from 40 down to 20, trims its rows to 10 and
    // 20, and updates the strip to match.
    choose(view.localPicker(), QStringLiteral("最多 20 段"));
    EXPECT_EQ(coordinator->reviewLocalLimit(), 20);
    EXPECT_EQ(coordinator->reviewCandidateLimit(), 20);
    EXPECT_EQ(rowTitles(view.candidatePicker()), (QStringList { "最多 10 段", "最多 20 段" }));
    EXPECT_EQ(view.candidatePicker()->comboBox()->currentText(), "最多 20 段");
    EXPECT_EQ(stripValues(), (std::array<QString, 4> { "全部", "20", "20", "3" }));

    // The candidate and card pickers write their limits straight to the coordinator, and the strip
    // follows.
    choose(view.candidatePicker(), QStringLiteral("最多 10 段"));
    choose(view.cardPicker(), QStringLiteral("最多 1 张"));
    EXPECT_EQ(coordinator->reviewCandidateLimit(), 10);
    EXPECT_EQ(coordinator->reviewCardLimit(), 1);
    EXPECT_EQ(stripValues(), (std::array<QString, 4> { "全部", "20", "10", "1" }));
}

} // namespace privacy_settings_view_tests
