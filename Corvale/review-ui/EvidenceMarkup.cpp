/*
 * Turns highlighted evidence into one pre-wrap HTML span, walking the highlights with a cursor
 * `done`: the text before each highlight is escaped as is, and the highlight itself goes inside a
 * coloured span.
 */
#include "Corvale/review-ui/EvidenceMarkup.h"

namespace Corvale {

QString EvidenceMarkup::html(
    const HighlightedEvidence& evidence, const QString& highlightBackgroundCss, const QString& highlightForegroundCss)
{
    const QString& text = evidence.text;
    const QString open = QStringLiteral("<span style=\"background-color: %1; color: %2;\">")
                             .arg(highlightBackgroundCss.toHtmlEscaped(), highlightForegroundCss.toHtmlEscaped());
    QString html = QStringLiteral("<span style=\"white-space: pre-wrap;\">");
    qsizetype done = 0;
    for (const HighlightedEvidence::Highlight& highlight : evidence.highlights) {
        // Highlights are taken in stored order; one starting before `done`, empty, or running past
        // the text is skipped and its text stays plain. For example, with (2,3) then (4,2), the
        // second starts at 4 < 5 and is dropped.
        if (highlight.start < done || highlight.length <= 0 || highlight.start + highlight.length > text.size()) {
            continue;
        }
        html += text.mid(done, highlight.start - done).toHtmlEscaped();
        html += open + text.mid(highlight.start, highlight.length).toHtmlEscaped() + QStringLiteral("</span>");
        done = highlight.start + highlight.length;
    }
    html += text.mid(done).toHtmlEscaped();
    html += QStringLiteral("</span>");
    return html;
}

} // namespace Corvale
