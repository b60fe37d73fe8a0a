/*
 * Builds what the search page shows for one query, and answers one-off searches. Both paths trim
 * the query first and stop on a query of white space alone, so neither consults an index for it.
 * make() looks the results up once and picks either the message or the count line from how many
 * there are.
 */
#include "Corvale/library-ui/ReviewSearchContent.h"

#include "Corvale/library-ui/ReviewSearchIndex.h"

namespace Corvale {

ReviewSearchContent ReviewSearchContent::make(
    const QString& query, ReviewSearchIndex& index, std::optional<QString> notice)
{
    ReviewSearchContent content;
    content.notice = std::move(notice);
    // A blank query gets the hint, with no cards and no count line, even when the history holds
    // issues.
    if (trimmedQuery(query).isEmpty()) {
        content.message = QStringLiteral("输入关键词，搜索所有已保存的复盘卡片。");
        return content;
    }
    // For three matches, the page gets the count line "找到 3 张卡片" and no message.
    content.cards = index.results(query);
    if (content.cards.empty()) {
        content.message = QStringLiteral("没有找到匹配的卡片。");
    } else {
        content.countLine = QStringLiteral("找到 ") + QString::number(content.cards.size()) + QStringLiteral(" 张卡片");
    }
    return content;
}

std::vector<SearchResult> ReviewSearchContent::results(const QString& query, const std::vector<ReviewArchive>& history)
{
    if (trimmedQuery(query).isEmpty()) {
        return {};
    }
    // A fresh index folds every issue's text for this single query. Callers searching repeatedly
    // should keep one ReviewSearchIndex instead.
    return ReviewSearchIndex(history).results(query);
}

QString ReviewSearchContent::trimmedQuery(const QString& query)
{
    // QChar::isSpace is the separators, the controls U+0009...U+000D and
    // U+0085: white space and line breaks.
    return query.trimmed();
}

} // namespace Corvale
