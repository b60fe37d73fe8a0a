#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Platform::ml {

// What a model's error may carry of its process's words: one short line,
// cut only where a reader can follow it. A model's error says what failed
// first and why last, often with a traceback between.
class FailureExcerpt {
public:
    FailureExcerpt() = delete;

    // At most `longest` bytes of `words` on one line. Within a line each run
    // of spaces and control characters becomes one space; lines are joined
    // by one space. A longer text keeps its last line and as many of its
    // first lines as fit beside it, " ... " between them, so a traceback's
    // middle is left out whole, never cut into. A last line longer than all
    // the room keeps its start, cut at the end of a sentence (or else of a
    // word, or else of a character), followed by " ...".
    static std::string of(std::string_view words, std::size_t longest);
};

} // namespace Platform::ml
