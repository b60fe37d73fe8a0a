#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Business prose for the text front ends' benchmarks: the words below in
// turn, a full stop after every 13th and a comma after every 7th.
inline const std::vector<std::string> reportProseWords { "the", "quarterly", "report", "shows", "that", "our", "team",
    "delivered", "every", "milestone", "ahead", "of", "schedule", "and", "under", "budget", "we", "should", "discuss",
    "next", "steps", "with", "marketing", "before", "friday", "meeting" };

inline std::string reportProse(int wordCount)
{
    std::string text;
    for (int i = 0; i < wordCount; ++i) {
        text += reportProseWords[static_cast<std::size_t>(i) % reportProseWords.size()];
        if (i % 13 == 12) {
            text += ". ";
        } else if (i % 7 == 6) {
            text += ", ";
        } else {
            text += ' ';
        }
    }
    return text;
}
