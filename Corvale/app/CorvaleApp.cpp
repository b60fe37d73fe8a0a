#include "Corvale/app/CorvaleApp.h"

#include "Corvale/app/AppServices.h"
#include "Corvale/base/Diagnostics.h"
#include "Corvale/shell/AppLifecycle.h"
#include "Corvale/shell/AppQuit.h"
#include "Corvale/shell/ShellLog.h"
#include "Corvale/ui/kit/Icons.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/settings/SettingsWindow.h"
#include "Corvale/ui/shell/InterfaceLanguage.h"
#include "Corvale/ui/shell/MainWindow.h"
#include "Corvale/ui/shell/MenuBarStatusItem.h"
#include "Corvale/ui/shell/QuitQuestionDialog.h"
#include "Corvale/ui/shell/UpdateNoticeDialog.h"

#include "Platform/DescribeException.h"
#include "Platform/qt/QuitSignals.h"
#include "Platform/qt/SingleInstance.h"
#include "Platform/qt/WaitFor.h"

#include <QApplication>
#include <QPointer>
#include <QTranslator>
#include <QWindow>

#include <memory>

namespace Corvale {

namespace {

// The checkpoint of the quit path may still be sealing when the event loop
// has ended; the process waits this long for it before going on.
constexpr std::chrono::seconds quitCheckpointBound { 10 };

void setUpApplication(QApplication& application, QTranslator& translator)
{
    QApplication::setApplicationName(QStringLiteral("corvale"));
    QApplication::setApplicationDisplayName(QStringLiteral("Corvale"));
    QApplication::setDesktopFileName(QStringLiteral("corvale"));
    // Closing the last window quits only where no menu-bar item could bring
    // it back; the main window decides.
    QApplication::setQuitOnLastWindowClosed(false);
    InterfaceLanguage::install(translator);
    Look::applyApplicationLook(application);
}

// Logs the moment the main window is first on screen, which start-up is
// measured to.
class FirstExposeLog final : public QObject {
public:
    explicit FirstExposeLog(QWidget& window)
        : QObject(&window)
        , window_(window)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && window_.windowHandle() && window_.windowHandle()->isExposed()) {
            qCInfo(shellLog).noquote() << QStringLiteral("first window shown %1x%2 (minimum %3x%4)")
                                              .arg(window_.width())
                                              .arg(window_.height())
                                              .arg(window_.minimumWidth())
                                              .arg(window_.minimumHeight());
            watched->removeEventFilter(this);
        }
        return false;
    }

private:
    QWidget& window_;
};

void finishQuitCheckpoint(AppQuit& quit)
{
    qCInfo(shellLog) << "quitting";
    try {
        Platform::qt::waitFor(quit.finalCheckpoint(), quitCheckpointBound);
    } catch (...) {
        qCWarning(shellLog) << "the checkpoint before quitting failed:"
                            << QString::fromStdString(Platform::describeException(std::current_exception()));
    }
    // The event loop is over: nothing is left to keep responsive.
    Diagnostics::flush();
}

} // namespace

int CorvaleApp::run(int argc, char** argv)
{
    QApplication application(argc, argv);
    QTranslator translator;
    setUpApplication(application, translator);

    Platform::qt::SingleInstance instance(QStringLiteral("corvale"), Platform::qt::SingleInstance::defaultFolder());
    if (!instance.claim()) {
        qCInfo(shellLog) << "Corvale is already running; its main window was asked to come forward";
        return 0;
    }
    AppServices services;
    AppCoordinator& coordinator = services.coordinator();
    AppLifecycle lifecycle(
        [&coordinator] { return coordinator.persistForLifecycleChange(); }, QGuiApplication::applicationState());
    QObject::connect(&application, &QGuiApplication::applicationStateChanged, &lifecycle, &AppLifecycle::phaseChanged);

    // The question about unsaved turns goes over the main window while it is
    // shown, else on its own (a quit from the menu-bar item with the window
    // hidden). The way out is exit, not quit: Qt's quit first asks every
    // window to close and gives up when one refuses, as the recovery question
    // does; the last checkpoint runs at aboutToQuit either way.
    QPointer<QWidget> mainWindow;
    AppQuit appQuit(
        coordinator.session(), coordinator.capture(),
        [&mainWindow](const QuitQuestion::AtStake& atStake, AppQuit::Answered answered) {
            QWidget* over = mainWindow && mainWindow->isVisible() ? mainWindow.data() : nullptr;
            QuitQuestionDialog::ask(over, atStake, std::move(answered));
        },
        [] { QCoreApplication::exit(0); });
    const auto quit = [&appQuit] { appQuit.request(); };
    Platform::qt::QuitSignals quitSignals([&appQuit] { appQuit.requestBySignal(); });
    QObject::connect(
        &application, &QCoreApplication::aboutToQuit, &appQuit, [&appQuit] { finishQuitCheckpoint(appQuit); });
    services.menuBar().setQuit(quit);

    // Built when first opened: most starts never open it, and building its
    // whole form was a third of what the start did itself before the main
    // window showed.
    std::unique_ptr<SettingsWindow> settings;
    MainWindowHandle* mainWindowHandle = nullptr;
    const auto openSettings = [&settings, &services, &quit, &mainWindowHandle] {
        if (!settings) {
            settings = std::make_unique<SettingsWindow>(services.contentViewServices(), quit);
            settings->attachMainWindow(mainWindowHandle);
        }
        settings->present();
    };
    MenuBarStatusItem statusItem(services.menuBar(), [&application](const QString& symbolName) {
        return Icons::icon(symbolName, application.palette().color(QPalette::WindowText));
    });
    MainWindow window(services.contentViewServices(),
        MainWindow::Actions {
            .openSettings = openSettings,
            .quit = quit,
            .canReopen = [&statusItem] { return statusItem.isAvailable(); },
        });
    mainWindow = &window;
    mainWindowHandle = &window.handle();
    services.menuBar().attach(&window.handle());
    QObject::connect(&instance, &Platform::qt::SingleInstance::activationRequested, &window, [&window] {
        qCInfo(shellLog) << "another start asked for the main window";
        window.handle().bringToFront();
    });

    // What an update check found, told over the main window; it stays
    // until the user closes it.
    QObject::connect(
        &services.updates(), &AppUpdateService::noticeReady, &window, [&window](const UpdateNotice& notice) {
            auto* dialog = new UpdateNoticeDialog(notice, &window);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->show();
        });

    window.show();
    window.windowHandle()->installEventFilter(new FirstExposeLog(window));
    return QApplication::exec();
}

} // namespace Corvale
