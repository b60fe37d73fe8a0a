#pragma once

#include <QString>
#include <QStringView>

#include <string>
#include <string_view>

namespace Platform::qt {

// QString's UTF-16 units as a view for the Platform text helpers, without a copy.
inline std::u16string_view u16(const QString& text)
{
    return { reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()) };
}

// Maximal runs of characters that are not whitespace or line breaks.
inline int whitespaceSeparatedWordCount(QStringView text)
{
    int count = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !inWord) {
            ++count;
        }
        inWord = !space;
    }
    return count;
}

inline QString fromU16(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

} // namespace Platform::qt
