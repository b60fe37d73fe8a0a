#pragma once

#include <QString>

#include <optional>

namespace Corvale {

// Makes a transcript safe to excerpt: e-mail addresses, web links, phone
// numbers and key-like tokens become "[EMAIL]", "[URL]", "[PHONE]" and
// "[SECRET]". Pure and deterministic; safe to call from any thread.
class RedactionService {
public:
    RedactionService() = delete;

    // No value when the text is refused: it holds an access key (looked for
    // before anything is replaced, so a key inside a link still refuses it) or,
    // after the replacements, a run of 32 or more letters, digits, underscores
    // or hyphens (a long token inside a replaced link or address is gone by
    // then and does not count).
    static std::optional<QString> redact(const QString& text);
};

} // namespace Corvale
