#pragma once

#include <QChar>
#include <QList>
#include <QString>

namespace Corvale {

// An issue's evidence ready to draw: the text with each highlighted phrase
// padded by a thin space on both sides, and the spans to mark. The view
// resolves the colour roles from its own palette; text outside a span keeps
// the view's own styling.
struct HighlightedEvidence {
    // Colours a view draws with, named by their role rather than fixed values.
    enum class ColorRole {
        // The platform's red accent (a soft red once its alpha is applied).
        systemRed,
        // The colour of ordinary label text.
        label,
    };

    // A marked span of `text`, in UTF-16 units. It covers the phrase and its
    // two padding thin spaces.
    struct Highlight {
        qsizetype start = 0;
        qsizetype length = 0;
        bool operator==(const Highlight&) const = default;
    };

    // Added before and after every highlighted phrase, so the displayed text is
    // two units longer than the evidence for every highlight.
    static constexpr QChar padding = QChar(u'\u2009');
    static constexpr ColorRole highlightBackground = ColorRole::systemRed;
    static constexpr double highlightBackgroundAlpha = 0.24;
    static constexpr ColorRole highlightForeground = ColorRole::label;

    QString text;
    // In ascending order, never overlapping.
    QList<Highlight> highlights;

    bool operator==(const HighlightedEvidence&) const = default;
};

} // namespace Corvale
