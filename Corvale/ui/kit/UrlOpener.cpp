#include "Corvale/ui/kit/UrlOpener.h"

#include <QDesktopServices>

namespace Corvale {

namespace {

UrlOpener::Handler& installedHandler()
{
    static UrlOpener::Handler handler;
    return handler;
}

} // namespace

void UrlOpener::open(const QUrl& url)
{
    if (const Handler& handler = installedHandler()) {
        handler(url);
        return;
    }
    // Nothing is shown when no browser or mail client takes it.
    QDesktopServices::openUrl(url);
}

void UrlOpener::setHandler(Handler handler)
{
    installedHandler() = std::move(handler);
}

} // namespace Corvale
