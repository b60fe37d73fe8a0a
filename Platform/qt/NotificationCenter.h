#pragma once

#include <QObject>
#include <QString>

namespace Platform::qt {

// Named notifications between parts of an application that do not know one
// another: whoever posts a name reaches every receiver connected to
// `posted`, synchronously, on the posting thread. Notifications carry no
// object or payload. The application makes one and hands it to both sides.
class NotificationCenter final : public QObject {
    Q_OBJECT

public:
    explicit NotificationCenter(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    void post(const QString& name);

Q_SIGNALS:
    void posted(const QString& name);
};

} // namespace Platform::qt
