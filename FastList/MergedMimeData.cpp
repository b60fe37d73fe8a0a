/*
 * Merges the drag data of several rows into one QMimeData. URLs are concatenated in row order, and
 * texts are joined with newlines, so "a" and "b" become "a\nb". Every other format is copied from
 * the first row that carries it. A single row's data is returned as it is, and an empty vector
 * gives null.
 */
#include "FastList/MergedMimeData.h"

#include <QList>
#include <QStringList>
#include <QUrl>

namespace fastlist {

namespace {

const QString urlListFormat = QStringLiteral("text/uri-list");
const QString textFormat = QStringLiteral("text/plain");

void copyOtherFormats(const std::vector<std::unique_ptr<QMimeData>>& rows, QMimeData& merged)
{
    for (const auto& row : rows) {
        for (const QString& format : row->formats()) {
            // URL list and plain text are skipped because the merge above already set them. The
            // hasFormat check keeps the first row's bytes when a later row repeats a format.
            if (format != urlListFormat && format != textFormat && !merged.hasFormat(format)) {
                merged.setData(format, row->data(format));
            }
        }
    }
}

} // namespace

std::unique_ptr<QMimeData> mergedMimeData(std::vector<std::unique_ptr<QMimeData>> rows)
{
    if (rows.empty()) {
        return nullptr;
    }
    if (rows.size() == 1) {
        return std::move(rows.front());
    }
    auto merged = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    QStringList texts;
    for (const auto& row : rows) {
        urls += row->urls();
        if (row->hasText()) {
            texts += row->text();
        }
    }
    if (!urls.isEmpty()) {
        merged->setUrls(urls);
    }
    if (!texts.isEmpty()) {
        merged->setText(texts.join(QLatin1Char('\n')));
    }
    copyOtherFormats(rows, *merged);
    return merged;
}

} // namespace fastlist
