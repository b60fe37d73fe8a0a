#pragma once

#include <QLabel>

namespace Corvale {

// A label for text shown as it is (sentences, addresses, messages): never
// read as rich text, wrapped onto as many lines as it needs, leading-aligned.
class PlainTextLabel final : public QLabel {
    Q_OBJECT

public:
    explicit PlainTextLabel(const QString& text = {}, QWidget* parent = nullptr);
};

} // namespace Corvale
