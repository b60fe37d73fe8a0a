#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace Corvale {

// One section of the settings' grouped form: an optional header over a
// rounded card whose rows go into rows(), one under another.
class SettingsFormSection final : public QWidget {
    Q_OBJECT

public:
    // No header for an empty `header`.
    explicit SettingsFormSection(const QString& header, QWidget* parent = nullptr);

    QVBoxLayout* rows() const { return rows_; }
    // Null without a header.
    QLabel* header() const { return header_; }

private:
    QLabel* header_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

} // namespace Corvale
