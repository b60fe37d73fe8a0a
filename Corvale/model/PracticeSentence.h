#pragma once

#include <QString>

#include <optional>

namespace Corvale {

struct PracticeSentence {
    // The English sentence worth speaking aloud in `text`, with lead-ins
    // ("You could say: ...") and surrounding quotation marks stripped; no value
    // for empty text, text with Chinese characters, a lead-in without a colon,
    // or fewer than two words.
    static std::optional<QString> normalized(const QString& text);
};

} // namespace Corvale
