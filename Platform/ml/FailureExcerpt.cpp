/*
 * Shortens error text to at most `longest` bytes. linesOf keeps the non-blank lines with
 * whitespace collapsed, and `of` joins them with spaces when they fit. Otherwise `of` keeps the
 * last line whole, with as many leading lines as fit before " ... ". startOf cuts a single line
 * that is still too long.
 */
#include "Platform/ml/FailureExcerpt.h"

#include <vector>

namespace Platform::ml {

namespace {

constexpr std::string_view kCut = " ... ";
constexpr std::string_view kTrailingCut = " ...";

bool withinCharacter(char byte)
{
    // A UTF-8 continuation byte has 10 in its top two bits, and cutting before one would split a
    // character.
    return (static_cast<unsigned char>(byte) & 0xc0) == 0x80;
}

bool isLineBreak(char byte)
{
    return byte == '\n' || byte == '\r';
}

// The lines of `words` that hold anything, each with its runs of spaces and
// control characters made one space.
std::vector<std::string> linesOf(std::string_view words)
{
    // One empty line to start, so lines.back() always exists. A break opens a new line only after
    // text, so blank lines vanish: "a \t b\n\n c" gives "a b" and "c".
    std::vector<std::string> lines(1);
    for (const char byte : words) {
        std::string& line = lines.back();
        if (isLineBreak(byte)) {
            if (!line.empty()) {
                if (line.back() == ' ') {
                    line.pop_back();
                }
                lines.emplace_back();
            }
        } else if (static_cast<unsigned char>(byte) > ' ' && byte != '\x7f') {
            line += byte;
        } else if (!line.empty() && line.back() != ' ') {
            line += ' ';
        }
    }
    if (!lines.back().empty() && lines.back().back() == ' ') {
        lines.back().pop_back();
    }
    if (lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

// The start of `line` in at most `longest` bytes, " ..." included: up to the
// last sentence end that fits, else the last word end, else the last whole
// character.
std::string startOf(const std::string& line, std::size_t longest)
{
    // With no room even for " ..." the result is empty.
    if (longest < kTrailingCut.size()) {
        return {};
    }
    const std::size_t room = longest - kTrailingCut.size();
    std::size_t end = room;
    while (end > 0 && withinCharacter(line[end])) {
        --end;
    }
    std::size_t sentenceEnd = 0;
    std::size_t wordEnd = 0;
    for (std::size_t at = 1; at <= room; ++at) {
        if (line[at] != ' ') {
            continue;
        }
        const char before = line[at - 1];
        if (before == '.' || before == '!' || before == '?' || before == ';') {
            sentenceEnd = at;
        }
        wordEnd = at;
    }
    // For "Bad input. Try again" with longest 16, room is 12. The spaces at 3 and 10 qualify, and
    // 10 follows a period, giving "Bad input. ...".
    const std::size_t cut = sentenceEnd > 0 ? sentenceEnd : (wordEnd > 0 ? wordEnd : end);
    return line.substr(0, cut) + std::string(kTrailingCut);
}

} // namespace

std::string FailureExcerpt::of(std::string_view words, std::size_t longest)
{
    const std::vector<std::string> lines = linesOf(words);
    if (lines.empty()) {
        return {};
    }
    std::string whole = lines.front();
    for (std::size_t line = 1; line < lines.size(); ++line) {
        whole += ' ' + lines[line];
    }
    if (whole.size() <= longest) {
        return whole;
    }
    const std::string& last = lines.back();
    const std::string_view leadingCut = kCut.substr(1);
    // If even "... " plus the last line is too long, earlier lines are dropped without a marker.
    // The result is the last line alone, or its start from startOf.
    if (leadingCut.size() + last.size() > longest) {
        return last.size() <= longest ? last : startOf(last, longest);
    }
    std::string head;
    for (std::size_t line = 0; line + 1 < lines.size(); ++line) {
        const std::string longer = head.empty() ? lines[line] : head + ' ' + lines[line];
        if (longer.size() + kCut.size() + last.size() > longest) {
            break;
        }
        head = longer;
    }
    // No leading line fit beside the last, so only "... " marks what was dropped.
    if (head.empty()) {
        return std::string(leadingCut) + last;
    }
    return head + std::string(kCut) + last;
}

} // namespace Platform::ml
