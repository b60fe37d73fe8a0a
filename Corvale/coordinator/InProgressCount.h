#pragma once

#include <QObject>
#include <QPointer>

namespace Corvale {

// Counts one piece of work in its owner's `count` from construction until
// release() or destruction, whichever comes first, however the work ends; a
// count whose owner is gone is left alone. GUI thread only.
class InProgressCount {
public:
    InProgressCount(QObject* owner, int& count)
        : owner_(owner)
        , count_(&count)
    {
        ++count;
    }
    ~InProgressCount() { release(); }

    InProgressCount(const InProgressCount&) = delete;
    InProgressCount& operator=(const InProgressCount&) = delete;

    void release()
    {
        if (count_ && owner_) {
            --*count_;
        }
        count_ = nullptr;
    }

private:
    QPointer<QObject> owner_;
    int* count_;
};

} // namespace Corvale
