/*
 * Screenshot tests for the Settings window. SetUp launches a coordinator from a test environment
 * and builds the privacy settings view over the coordinator's objects and the environment's
 * stores. Each test then puts the view in one state and hands it to the gallery's shoot. The
 * helpers open a group with its animation jumped to the end, scroll by a percentage of the
 * vertical bar, and shoot an alert before closing it with its cancel button.
 */
#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/coordinator/WorkdaySession.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/ui/kit/PlainRowButton.h"
#include "Corvale/ui/kit/LineSpacedLabel.h"
#include "Corvale/ui/settings/AdvancedReviewSettingsView.h"
#include "Corvale/ui/settings/PrivacySettingsView.h"
#include "Corvale/ui/settings/SettingsAlertBox.h"
#include "Corvale/ui/settings/SettingsExpandableGroup.h"
#include "Corvale/ui/settings/SettingsPicker.h"
#include "Corvale/ui/tests/ScreenshotGallery.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <filesystem>

namespace settings_gallery_tests {

using Corvale::AppCoordinator;
using Corvale::PrivacySettingsView;
using Corvale::SettingsExpandableGroup;
using Corvale::testing::ScreenshotGallery;
using Corvale::testing::settle;

// The Settings window's content and its alerts in the application's look.
class ScreenshotGallerySettingsTest : public ScreenshotGallery {
protected:
    Corvale::coordinator_testing::CoordinatorEnvironment env;
    std::unique_ptr<AppCoordinator> coordinator;
    std::unique_ptr<PrivacySettingsView> view;

    void SetUp() override
    {
        env.attest();
        coordinator = env.launch();
        // The info callback returns a fixed short version and build number, so the version text in
        // the shots is the same on every run.
        view = std::make_unique<PrivacySettingsView>(PrivacySettingsView::Objects::of(coordinator->objects()),
            PrivacySettingsView::Dependencies {
                .stores = env.stores,
                .info =
                    [] {
                        return Platform::AppInfo(
                            nlohmann::json { { "CFBundleShortVersionString", "1.4.2" }, { "CFBundleVersion", "57" } });
                    },
            });
        view->show();
        settle();
    }

    // Clicking the group's row button starts its expand animation.
    void expand(SettingsExpandableGroup* group)
    {
        group->rowButton()->click();
        // Jumping the animation to its total duration puts the group at its final height before
        // the shot, instead of waiting for the animation to run.
        group->animation()->setCurrentTime(group->animation()->totalDuration());
        settle();
    }

    // `fraction` is a percentage of the scroll range. With a maximum of 800 and a fraction of 50
    // the value is 400, and 100 reaches the end. Multiplying before dividing keeps integer
    // precision.
    void scrollTo(int fraction)
    {
        QScrollBar* bar = view->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum() * fraction / 100);
    }

    // The alert on its own, as the window shows it.
    static void shootAlert(Corvale::SettingsAlertBox* alert, const QString& name)
    {
        // A null alert means the click before this call opened nothing, so the shot is skipped.
        ASSERT_NE(alert, nullptr);
        ScreenshotGallery::shoot(*alert, name);
        // Cancelling closes the alert, so the test's next click opens a fresh one.
        alert->cancelButton()->click();
        settle();
    }
};

TEST_F(ScreenshotGallerySettingsTest, Collapsed)
{
    // The notice is set before the first shot, so the collapsed top of the form shows it.
    Corvale::CoordinatorState::setPracticeVoiceNotice(
        *coordinator, QStringLiteral("内置自然人声暂时无法使用，已改用系统人声。"));
    ScreenshotGallery::shoot(*view, QStringLiteral("settings-collapsed-top"));
    scrollTo(100);
    ScreenshotGallery::shoot(*view, QStringLiteral("settings-collapsed-end"));
}

// As on every machine before scripts/convert-models made the Kokoro model:
// the form, then the voice picker open over it.
TEST_F(ScreenshotGallerySettingsTest, VoicesWithoutTheKokoroModel)
{
    // The voice model's availability is found asynchronously, so the test polls until it reports
    // the model missing before shooting.
    ASSERT_TRUE(Corvale::testing::eventually([&] {
        return coordinator->practiceSpeech().kokoroAvailability() == Corvale::KokoroAvailability::modelMissing;
    }));
    settle();
    ScreenshotGallery::shoot(*view, QStringLiteral("settings-voices-without-kokoro"));
    // The same form seen through the main window's two sizes: the voice
    // section first, whatever the room.
    for (const QSize size : ScreenshotGallery::windowSizes) {
        // Each frame has one of the main window's sizes. The form is its child, owned by the frame
        // and destroyed with it at the end of the iteration.
        QWidget frame;
        frame.resize(size);
        // This form gets no info callback, unlike the fixture's view.
        auto* form = new PrivacySettingsView(PrivacySettingsView::Objects::of(coordinator->objects()),
            PrivacySettingsView::Dependencies { .stores = env.stores }, &frame);
        form->move(0, 0);
        ScreenshotGallery::shoot(
            frame, ScreenshotGallery::sized(QStringLiteral("settings-voices-without-kokoro"), size));
    }
    // The combo box's pop-up list lives in a window of its own, so the shot takes the list view's
    // window rather than the box.
    QComboBox* picker = view->voicePicker()->comboBox();
    picker->showPopup();
    settle();
    ScreenshotGallery::shoot(*picker->view()->window(), QStringLiteral("settings-voices-without-kokoro-list"));
    picker->hidePopup();
    settle();
}

// The privacy section tells where the files of a lost key went, every
// folder of them, until the notice is dismissed.
TEST_F(ScreenshotGallerySettingsTest, LostKeyNotice)
{
    // Two folders share the lost-key prefix, one with a suffix, so the notice has to name more
    // than one folder.
    for (const char* stamp : { "20261214-091500", "20261214-091500-2" }) {
        std::filesystem::create_directories(
            env.home.dataHome() / (std::string("Corvale-Production-lost-key-") + stamp));
    }
    // runTask drives the announcement to completion before the event loop settles.
    Corvale::runTask(coordinator->session().announceLostKeyFolders());
    settle();
    ASSERT_TRUE(view->lostKeyNoticeLabel()->isVisible());
    ScreenshotGallery::shoot(*view, QStringLiteral("settings-lost-key-notice"));
}

TEST_F(ScreenshotGallerySettingsTest, Expanded)
{
    // The preparing state is set before the groups open, so the expanded shots show it.
    Corvale::CoordinatorState::setIsPreparingPracticeVoice(*coordinator, true);
    expand(view->advancedReviewGroup());
    expand(view->maintenanceGroup());
    Corvale::CoordinatorState::setSettingsMessage(*coordinator, QStringLiteral("今天的加密转写和复盘已删除。"));
    ScreenshotGallery::shoot(*view, QStringLiteral("settings-expanded-top"));
    // Margins of zero bring the advanced review settings exactly to the edge of the visible area.
    view->scrollArea()->ensureWidgetVisible(view->advancedReviewSettings(), 0, 0);
    ScreenshotGallery::shoot(*view, QStringLiteral("settings-expanded-advanced"));
    scrollTo(100);
    ScreenshotGallery::shoot(*view, QStringLiteral("settings-expanded-end"));
}

TEST_F(ScreenshotGallerySettingsTest, Alerts)
{
    // Delete-today and delete-all both open deletionAlert, so the alert from the first click is
    // cancelled before the second button is clicked.
    view->revokeConsentButton()->click();
    shootAlert(view->revocationAlert(), QStringLiteral("settings-alert-revocation"));
    view->restoreButton()->click();
    shootAlert(view->resetAlert(), QStringLiteral("settings-alert-restore"));
    view->deleteTodayButton()->click();
    shootAlert(view->deletionAlert(), QStringLiteral("settings-alert-delete-today"));
    view->deleteAllButton()->click();
    shootAlert(view->deletionAlert(), QStringLiteral("settings-alert-delete-all"));
}

// The transducer's models not made: its row stays, greyed out, with the
// reason under the picker and in the pop-up.
TEST_F(ScreenshotGallerySettingsTest, EngineWithoutModels)
{
    // The fixture's state alone leaves the engine's models absent, so the unavailable label shows
    // with no further setup.
    ASSERT_TRUE(view->engineUnavailableLabel()->isVisible());
    ScreenshotGallery::shoot(*view, QStringLiteral("settings-engine-without-models"));
    QComboBox* box = view->enginePicker()->comboBox();
    box->showPopup();
    settle();
    ScreenshotGallery::shoot(*box->view()->window(), QStringLiteral("settings-engine-without-models-popup"));
    box->hidePopup();
    settle();
}

} // namespace settings_gallery_tests
