#include "Platform/qt/MouseButtonWatch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>

namespace Platform::qt {

namespace {

// An application-wide event filter: it only looks, never consumes. It may
// see one release once per receiver the event is delivered to, so whoever
// acts on it must make acting twice harmless.
class LeftButtonReleaseFilter final : public QObject {
public:
    explicit LeftButtonReleaseFilter(std::function<void()> onRelease)
        : onRelease_(std::move(onRelease))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            onRelease_();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onRelease_;
};

QGuiApplication* guiApplication()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance());
}

} // namespace

MouseButtonWatch MouseButtonWatch::application()
{
    return MouseButtonWatch {
        .isLeftButtonPressed
        = [] { return guiApplication() && QGuiApplication::mouseButtons().testFlag(Qt::LeftButton); },
        .watchLeftButtonRelease = [](std::function<void()> onRelease) -> std::shared_ptr<QObject> {
            if (!guiApplication()) {
                return std::make_shared<QObject>();
            }
            // Removing the filter is part of destroying it.
            return std::make_shared<LeftButtonReleaseFilter>(std::move(onRelease));
        },
    };
}

} // namespace Platform::qt
