#pragma once

#include <QUrl>

#include <functional>

namespace Corvale {

// The one way the screens open an address: the default browser or mail
// client (QDesktopServices) unless a handler is installed, as tests do to
// record what would open. GUI thread only.
class UrlOpener {
public:
    using Handler = std::function<void(const QUrl&)>;

    UrlOpener() = delete;

    static void open(const QUrl& url);
    // Null restores the desktop's handling.
    static void setHandler(Handler handler);
};

} // namespace Corvale
