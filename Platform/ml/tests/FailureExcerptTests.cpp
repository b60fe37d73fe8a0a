/*
 * Checks FailureExcerpt::of against a table of inputs, byte limits and the exact excerpts
 * expected. The cases cover collapsing runs of whitespace and control characters into single
 * spaces, keeping a traceback's first and last lines, and joining them around " ... ". They also
 * cover cutting an overlong last line at a sentence or word end, cutting a long word between
 * characters, and all-blank input.
 */
#include "Platform/ml/FailureExcerpt.h"

#include <gtest/gtest.h>

#include <string>

namespace Platform::ml {
namespace {

// What libtorch says when a model's scripted code raises: a long traceback
// whose last line names the error and the number that changes from call to
// call.
const std::string torchScriptTraceback = "The following operation failed in the TorchScript interpreter.\n"
                                         "Traceback of TorchScript, serialized code (most recent call last):\n"
                                         "  File \"code/__torch__/decoder.py\", line 14, in forward\n"
                                         "    _0 = torch.gt(self.calls, 40)\n"
                                         "    if _0:\n"
                                         "      ops.prim.RaiseException(\"builtins.RuntimeError\")\n"
                                         "      ~~~~~~~~~~~~~~~~~~~~~~~ <--- HERE\n"
                                         "    else:\n"
                                         "      pass\n"
                                         "RuntimeError: index 41 is out of bounds for dimension 0 with size 40\n";

TEST(FailureExcerpt, KeepsWholeLinesAndCutsALineOnlyWhereItsSentenceOrWordEnds)
{
    // `longest` is the byte limit passed to FailureExcerpt::of, and `excerpt` the whole string it
    // must return.
    struct Row {
        const char* name;
        std::string words;
        std::size_t longest;
        std::string excerpt;
    };
    std::string accents;
    // Thirty copies of a two-byte UTF-8 character make a 60-byte word with no space to cut at.
    for (int i = 0; i < 30; ++i) {
        accents += "\u00e9";
    }
    // In the third row "one two ... why" is 15 bytes, and adding " three is a long line" would
    // pass 20, so that line is dropped. In the fifth, "first ... the last line" is 23 bytes
    // against 14, so only the last line stays. In the word-end row "shape mismatch between the
    // ..." is exactly 30; one more word would make 34.
    const Row rows[] = {
        { "a short text, its spaces made one", "  what\tfailed \n\n\r\n why  \x7f", 200, "what failed why" },
        { "a traceback: its first and last lines", torchScriptTraceback, 200,
            "The following operation failed in the TorchScript interpreter. ... RuntimeError: index 41 is out of "
            "bounds for dimension 0 with size 40" },
        { "as many first lines as fit beside the last", "one\ntwo\nthree is a long line\nwhy", 20, "one two ... why" },
        { "a first line too long to keep", "a first line that is too long\nwhy it failed", 20, "... why it failed" },
        { "a last line that fits only alone", "first\nthe last line", 14, "the last line" },
        { "a long last line cut at its last sentence end that fits",
            "It broke. It broke again. Then a long and winding explanation follows", 35,
            "It broke. It broke again. ..." },
        { "a long last line with no sentence end cut at a word end",
            "shape mismatch between the two inputs of the joint", 30, "shape mismatch between the ..." },
        // The traceback's head would say nothing of what failed.
        { "a traceback whose last line alone is longer than all the room",
            "Traceback (most recent call last):\n"
            "  File \"convert.py\", line 12, in <module>\n"
            "    encoder(features)\n"
            "  File \"convert.py\", line 8, in encoder\n"
            "    raise ValueError(message)\n"
            "ValueError: The input has 3 channels. The model expects 80 channels in each frame of audio\n",
            60, "ValueError: The input has 3 channels. ..." },
        // 17 bytes of room before the cut: eight whole two-byte characters.
        { "one long word cut between characters", accents, 21, accents.substr(0, 16) + " ..." },
        { "nothing but spaces", " \n\t ", 200, "" },
    };
    // SCOPED_TRACE adds the row's name to any failure reported inside this iteration.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string excerpt = FailureExcerpt::of(row.words, row.longest);
        EXPECT_EQ(excerpt, row.excerpt);
        // The limit is checked apart from the exact match, so a wrong expected string in the table
        // cannot hide an excerpt longer than allowed.
        EXPECT_LE(excerpt.size(), row.longest);
    }
}

} // namespace
} // namespace Platform::ml
