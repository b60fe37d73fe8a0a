#pragma once

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace Platform::qt {

// A sequential device that hands out the bytes a test put in `held`, as an
// audio input hands out what it captured; a reader sees them once. Open it
// read-only before use.
class HeldBytesDevice : public QIODevice {
public:
    QByteArray held;

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return held.size() + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = std::min<qint64>(maxSize, held.size());
        std::memcpy(data, held.constData(), static_cast<std::size_t>(count));
        held.remove(0, count);
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
};

} // namespace Platform::qt
