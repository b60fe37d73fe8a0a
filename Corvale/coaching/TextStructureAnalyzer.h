#pragma once

#include "Corvale/coaching/TextStructureSignals.h"

#include <QString>

namespace Corvale {

// Measures the longest sentence of a text and counts its clause-opening words
// ("because", "if", "which", ...). Pure and deterministic; safe to call from
// any thread.
class TextStructureAnalyzer {
public:
    TextStructureAnalyzer() = delete;

    // Sentence words are runs of letters or numbers; clause markers are whole
    // words made of letters only, so digits split them and "whichever" holds
    // no "which".
    static TextStructureSignals analyze(const QString& text);
};

} // namespace Corvale
