#pragma once

#include <QByteArray>
#include <QString>

namespace Corvale {

// An input device as the user sees it: the system's identifier and name.
struct AudioInputDevice {
    QByteArray id;
    QString name;

    bool operator==(const AudioInputDevice&) const = default;
};

} // namespace Corvale
