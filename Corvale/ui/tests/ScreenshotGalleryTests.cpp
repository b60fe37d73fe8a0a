/*
 * Gallery suites that put each screen into a known state through the shell environment or
 * CoordinatorState, then pass it to shoot. Most grab a main window, opened after the state is set
 * so that its first page reflects that state. Others grab widgets built on their own: the tray
 * menu, the test-mode banner, the start-over alert, the session replacement questions, the legal
 * notice and a sheet of every symbol. Each grab must be more than one colour, and its name becomes
 * its file name when screenshots are written. A plain test checks isBlank itself.
 */
#include "Corvale/base/LocalizedDescription.h"
#include "Corvale/shell/MenuBarController.h"
#include "Corvale/testing/ShellHarness.h"
#include "Corvale/ui/kit/Icons.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/privacy/LegalNoticeView.h"
#include "Corvale/ui/privacy/PrivacySetupView.h"
#include "Corvale/ui/review/StartFreshSessionButton.h"
#include "Corvale/ui/shell/MainWindow.h"
#include "Corvale/ui/shell/MenuBarStatusItem.h"
#include "Corvale/ui/shell/SessionReplacementQuestionView.h"
#include "Corvale/ui/shell/TestModeBanner.h"
#include "Corvale/ui/tests/ScreenshotGallery.h"
#include "Corvale/testing/CoordinatorState.h"
#include "Platform/keychain/KeychainError.h"
#include "Platform/qt/NotificationCenter.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QVBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

namespace screenshot_gallery_tests {

using Corvale::AppCoordinator;
using Corvale::Look;
using Corvale::ReviewLibraryPage;
using Corvale::testing::ScreenshotGallery;

// The main window's default size.
constexpr int windowWidth = 900;
// Gives a realistic size to widgets shot outside a main window.
constexpr int windowHeight = 640;

class ScreenshotGalleryTest : public ScreenshotGallery {
protected:
    Corvale::shell_testing::ShellEnvironment shell;
    // Bound after `shell` is constructed, since members are initialized in declaration order.
    AppCoordinator& coordinator = *shell.coordinator;

    // A main window as the application opens it, on screen.
    std::unique_ptr<Corvale::MainWindow> mainWindow() { return showMainWindow(shell); }
};

TEST_F(ScreenshotGalleryTest, FirstRunSetup)
{
    const auto window = mainWindow();
    auto* setup = window->findChild<Corvale::PrivacySetupView*>();
    ASSERT_NE(setup, nullptr);
    ScreenshotGallery::shoot(*window, QStringLiteral("first-run-setup"));

    // The complete button is enabled only after the confirmation box is ticked, so the second grab
    // shows the page ready to finish.
    QTest::mouseClick(setup->confirmationBox(), Qt::LeftButton);
    ASSERT_TRUE(setup->completeButton()->isEnabled());
    ScreenshotGallery::shoot(*window, QStringLiteral("first-run-setup-confirmed"));
}

TEST_F(ScreenshotGalleryTest, FirstRunSetupWithoutLocalSaving)
{
    // Set before the window is built, so the setup page opens in its form without local saving.
    Corvale::CoordinatorState::setLocalSavingUnavailableReason(coordinator,
        Corvale::localizedDescription(
            Platform::keychain::KeychainError(Platform::keychain::KeychainError::Kind::noDefaultKeychain)));
    const auto window = mainWindow();
    ScreenshotGallery::shoot(*window, QStringLiteral("first-run-setup-without-local-saving"));
}

// Where the desktop's keyring can ask by itself, the page says what its
// prompt after "完成设置" is for.
TEST_F(ScreenshotGalleryTest, FirstRunSetupBeforeTheKeyringsPrompt)
{
    // Same error, but with the keyring prompter marked reachable, which gives the page that
    // explains the keyring's prompt.
    Corvale::CoordinatorState::setLocalSavingUnavailableReason(coordinator,
        Corvale::localizedDescription(
            Platform::keychain::KeychainError(Platform::keychain::KeychainError::Kind::noDefaultKeychain),
            Platform::keychain::KeyringPrompter::reachable));
    const auto window = mainWindow();
    ScreenshotGallery::shoot(*window, QStringLiteral("first-run-setup-before-keyring-prompt"));
}

TEST_F(ScreenshotGalleryTest, SignInCheck)
{
    // Set before the window opens, so its first screen is the sign-in check.
    shell.account.checkingSession = true;
    const auto window = mainWindow();
    ScreenshotGallery::shoot(*window, QStringLiteral("sign-in-check"));
}

TEST_F(ScreenshotGalleryTest, MainInterfaceWithItsSidebar)
{
    Corvale::CoordinatorState::setWorkdayState(coordinator, Corvale::WorkdayState::ready);
    const auto window = mainWindow();
    ScreenshotGallery::shoot(*window, QStringLiteral("main-interface-workday"));

    // The page switches after the window is already shown; settle lets it follow before the second
    // grab.
    Corvale::CoordinatorState::setLibraryPage(coordinator, ReviewLibraryPage::detail(Platform::Uuid::random()));
    Corvale::testing::settle();
    ScreenshotGallery::shoot(*window, QStringLiteral("main-interface-saved-review"));
}

TEST_F(ScreenshotGalleryTest, TrayMenuWhenReadyAndCapturing)
{
    Platform::qt::NotificationCenter notifications;
    // The controller is built over the shell's ownership and account, with a do-nothing action.
    Corvale::MenuBarController controller(shell.env.ownership, shell.env.account, notifications, [] {});
    Corvale::MenuBarStatusItem item(controller, [](const QString& symbolName) {
        return Corvale::Icons::icon(symbolName, QApplication::palette().color(QPalette::WindowText));
    });
    Corvale::CoordinatorState::setWorkdayState(coordinator, Corvale::WorkdayState::ready);
    // Installed while the workday is ready, so the controller starts from a known state.
    controller.install(coordinator.session(), coordinator.capture(), coordinator.reviewLibrary());
    for (const auto& [state, name] : { std::pair { Corvale::WorkdayState::ready, "tray-menu-ready" },
             std::pair { Corvale::WorkdayState::capturing, "tray-menu-capturing" } }) {
        Corvale::CoordinatorState::setWorkdayState(coordinator, state);
        Corvale::testing::settle();
        QMenu& menu = item.menu();
        // Emitting aboutToShow lets the menu fill its items as it would when opened, without
        // opening it.
        Q_EMIT menu.aboutToShow();
        ScreenshotGallery::shoot(menu, QString::fromLatin1(name));
    }
}

TEST_F(ScreenshotGalleryTest, TestModeBanner)
{
    auto window = std::make_unique<QWidget>();
    window->setFixedWidth(windowWidth);
    auto* layout = new QVBoxLayout(window.get());
    // Only a 10-pixel bottom margin, so the banner meets the window's edges on three sides.
    layout->setContentsMargins(0, 0, 0, 10);
    layout->addWidget(new Corvale::TestModeBanner(window.get()));
    ScreenshotGallery::shoot(*window, QStringLiteral("test-mode-banner"));
}

TEST_F(ScreenshotGalleryTest, StartOverAlert)
{
    QWidget window;
    window.resize(windowWidth, windowHeight);
    auto* layout = new QVBoxLayout(&window);
    auto* button = new Corvale::StartFreshSessionButton(coordinator.session(), &window);
    layout->addWidget(button, 0, Qt::AlignLeft | Qt::AlignTop);
    window.show();
    // The click opens the confirmation; the alert, not the button, is grabbed.
    QTest::mouseClick(button, Qt::LeftButton);
    QMessageBox* alert = button->confirmation();
    ASSERT_NE(alert, nullptr);
    ScreenshotGallery::shoot(*alert, QStringLiteral("start-over-alert"));
    // Closed, so that no message box outlives the test.
    alert->close();
}

TEST_F(ScreenshotGalleryTest, SessionReplacementQuestion)
{
    using Corvale::SessionReplacement;
    for (const auto& [replacement, name] : { std::pair(SessionReplacement::recovery, "recovery-loss-question"),
             std::pair(SessionReplacement::newSession, "new-session-loss-question") }) {
        // Built in the loop body, so each question is destroyed before the next one is shot.
        Corvale::SessionReplacementQuestionView question({ replacement, 2 });
        ScreenshotGallery::shoot(question, QString::fromLatin1(name));
    }
}

TEST_F(ScreenshotGalleryTest, TermsStandIn)
{
    Corvale::LegalNoticeView notice(coordinator.reviewOutcomes());
    ScreenshotGallery::shoot(notice, QStringLiteral("terms-stand-in"));
}

// Every symbol in the text colour, large, with its name: for a person to
// check the drawings.
TEST_F(ScreenshotGalleryTest, Symbols)
{
    QWidget sheet;
    auto* grid = new QGridLayout(&sheet);
    grid->setSpacing(12);
    const QStringList names = Corvale::Icons::symbolNames();
    constexpr int columns = 5;
    // Five to a row: symbol 7, for example, lands in row 1, column 2.
    for (int index = 0; index < names.size(); ++index) {
        auto* icon = new QLabel(&sheet);
        // Drawn 48 pixels large in the look's primary colour.
        icon->setPixmap(Corvale::Icons::pixmap(names[index], Look::primary(), 48));
        auto* name = new QLabel(names[index], &sheet);
        name->setTextFormat(Qt::PlainText);
        auto* cell = new QVBoxLayout;
        cell->addWidget(icon, 0, Qt::AlignHCenter);
        cell->addWidget(name, 0, Qt::AlignHCenter);
        grid->addLayout(cell, index / columns, index % columns);
    }
    ScreenshotGallery::shoot(sheet, QStringLiteral("symbols"));
}

TEST(ScreenshotGalleryBlankTest, AOneColourGrabIsBlankAndAnythingElseIsNot)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::white);
    EXPECT_TRUE(ScreenshotGallery::isBlank(image));
    // One pixel differing by one red step is enough to make the image not blank.
    image.setPixel(7, 7, qRgb(254, 255, 255));
    EXPECT_FALSE(ScreenshotGallery::isBlank(image));
    // A null image counts as blank.
    EXPECT_TRUE(ScreenshotGallery::isBlank(QImage()));
}

} // namespace screenshot_gallery_tests
