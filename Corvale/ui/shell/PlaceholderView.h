#pragma once

#include <QWidget>

namespace Corvale {

// Stands where a page, a sheet or the Settings content is not built yet: its
// title and one plain line saying so, centred.
class PlaceholderView final : public QWidget {
    Q_OBJECT

public:
    explicit PlaceholderView(const QString& title, QWidget* parent = nullptr);
};

} // namespace Corvale
