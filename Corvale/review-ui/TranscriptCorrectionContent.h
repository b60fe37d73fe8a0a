#pragma once

#include <QString>

namespace Corvale {

// The correction sheet's texts and the rules of its hint and save button,
// without widgets.
class TranscriptCorrectionContent {
public:
    TranscriptCorrectionContent() = delete;

    static QString title();
    static QString explanation();
    static QString splittingHint();
    static QString cancelTitle();
    static QString saveTitle();

    // False when nothing but whitespace and line breaks is left: the same
    // trimming AppCoordinator::correctTurn applies before it refuses an
    // empty text, so the sheet never offers a save the coordinator ignores.
    static bool isSaveEnabled(const QString& text);
    // Whether the text, untrimmed, is over any of a turn's limits (120
    // words, 800 Unicode scalars, 1200 UTF-8 bytes) and will be split when
    // saved.
    static bool showsSplittingHint(const QString& text);
};

} // namespace Corvale
