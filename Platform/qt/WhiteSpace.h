#pragma once

#include <QString>

#include <unicode/uchar.h>

namespace Platform::qt {

// White space as Unicode defines it (the White_Space property: line breaks,
// no-break and ideographic spaces included), which QString::trimmed() does
// not quite match. All of it lies in the BMP, so one UTF-16 unit at a time
// is exact.
inline bool isWhiteSpace(QChar c)
{
    return u_isUWhiteSpace(c.unicode());
}

inline QString trimmedOfWhiteSpace(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhiteSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && isWhiteSpace(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

} // namespace Platform::qt
