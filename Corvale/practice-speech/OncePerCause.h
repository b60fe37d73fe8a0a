#pragma once

#include <QSet>
#include <QString>

namespace Corvale {

// The causes of a failure already reported, so that one that repeats on
// every request (no Kokoro model, no sound server) is logged once, not once
// per sentence. GUI thread only.
class OncePerCause {
public:
    // True the first time `cause` comes.
    bool isNew(const QString& cause)
    {
        if (seen_.contains(cause)) {
            return false;
        }
        seen_.insert(cause);
        return true;
    }

private:
    QSet<QString> seen_;
};

} // namespace Corvale
