#pragma once

#include "Platform/KindedError.h"

#include <string>
#include <string_view>
#include <vector>

namespace Murmuro {

// A reader of SentencePiece model files ("tokenizer.model", protocol-buffers
// form) that takes the pieces and nothing else. Every other field, the piece
// type included, is skipped, so control and user-defined pieces come back as
// plain pieces.
struct SentencePieceProto {
    SentencePieceProto() = delete;

    struct Piece {
        // UTF-8; empty when the entry has no text.
        std::string piece;
        // Log-probability; 0.0 when the entry has no score.
        float score = 0.0f;

        bool operator==(const Piece&) const = default;
    };

    enum class ParseErrorKind {
        // A group or unknown wire type, or a varint longer than ten bytes.
        invalidData,
        // A varint or a field body runs past the end of its message.
        unexpectedEnd,
        // A piece's text is not UTF-8.
        invalidUtf8,
    };

    // what() names the case ("ParseError.unexpectedEnd").
    class ParseError : public Platform::KindedError<ParseErrorKind> {
    public:
        explicit ParseError(Kind kind);

        using KindedError::operator==;
    };

    // The pieces in file order; empty input gives none. Throws ParseError.
    static std::vector<Piece> parse(std::string_view bytes);
};

} // namespace Murmuro
