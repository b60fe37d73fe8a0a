#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

namespace fastlist {

// One action the table offers when a row is swiped, as a table shows it.
struct TableRowAction {
    enum class Style {
        regular,
        destructive,
    };

    Style style = Style::regular;
    QString title;
    std::optional<QColor> backgroundColor;
    // The symbol image's name, described to accessibility by the title.
    std::optional<QString> imageName;
    QString imageDescription;
    std::function<void()> handler;
};

} // namespace fastlist
