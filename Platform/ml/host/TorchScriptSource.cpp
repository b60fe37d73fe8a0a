#include "Platform/ml/host/TorchScriptSource.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <vector>

namespace Platform::ml {

namespace {

struct SourceFault {
    std::string reason;
};

// An open bracket: its items start nesting from `opening`, and what follows
// it once it closes nests from the deepest of its tokens, `deepest`, since
// the group closed then lies at the bottom of the tree that a chain after it
// ("(a + b).c.d", "f(x)(y)") builds.
struct Bracket {
    char closing;
    std::size_t opening;
    std::size_t deepest;
};

// Tokens are told apart where the lexer tells them apart (strings, comments,
// line breaks); a word or number counts as one token, and every other
// character as one of its own, which counts an operator of two characters
// twice: generously.
class SourceReading {
public:
    explicit SourceReading(std::string_view code)
        : code_(code)
    {
    }

    void read()
    {
        startLine();
        while (at_ < code_.size()) {
            step();
        }
        if (!open_.empty()) {
            fault("a bracket does not close");
        }
    }

private:
    static constexpr int kDeepest = TorchScriptSource::deepestNesting;
    // A comment that libtorch's lexer reads on as tokens.
    static constexpr std::string_view kTypeComment = "# type:";

    // The lexer reads every white space but a line break as a blank, so a
    // line of "\r" or "\f" alone is as blank as an empty one.
    static bool isBlank(char c) { return c != '\n' && std::isspace(static_cast<unsigned char>(c)) != 0; }

    static bool isWordCharacter(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }

    [[noreturn]] void fault(const std::string& reason) const
    {
        throw SourceFault { reason + " (line " + std::to_string(line_) + ")" };
    }

    bool startsWith(std::string_view text) const { return code_.substr(at_, text.size()) == text; }

    void step()
    {
        const char c = code_[at_];
        if (isBlank(c)) {
            ++at_;
        } else if (c == '\n') {
            ++at_;
            breakLine();
            // Within brackets a line goes on with the statement.
            if (open_.empty()) {
                startLine();
            }
        } else if (startsWith("\\\n")) {
            at_ += 2;
            breakLine();
        } else if (c == '#' && !startsWith(kTypeComment)) {
            at_ = std::min(code_.find('\n', at_), code_.size());
            separate();
        } else {
            separations_ = 0;
            token(c);
        }
    }

    // The lexer's indentation levels are fewer than its columns.
    void startLine()
    {
        const std::size_t columns = std::find_if_not(code_.begin() + at_, code_.end(), isBlank) - code_.begin() - at_;
        at_ += columns;
        lineDepth_ = std::min<std::size_t>(columns, kDeepest + 1) + elifs_;
        depth_ = lineDepth_;
        checkDepth();
        reach();
    }

    void breakLine()
    {
        ++line_;
        separate();
    }

    // Each line break and comment between two tokens is a call deeper in
    // the lexer.
    void separate()
    {
        if (++separations_ > kDeepest) {
            fault("a token comes after more than " + std::to_string(kDeepest) + " line breaks and comments");
        }
    }

    void token(char c)
    {
        if (c == '"' || c == '\'') {
            string(c);
        } else if (isWordCharacter(c)) {
            word();
        } else if (c == '(' || c == '[' || c == '{') {
            ++at_;
            nest();
            open_.push_back({ closingOf(c), depth_, depth_ });
        } else if (c == ')' || c == ']' || c == '}') {
            if (open_.empty() || open_.back().closing != c) {
                fault("a bracket closes that is not open");
            }
            ++at_;
            depth_ = open_.back().deepest;
            open_.pop_back();
            reach();
        } else if (c == ',') {
            ++at_;
            depth_ = open_.empty() ? lineDepth_ : open_.back().opening;
        } else {
            at_ += startsWith(kTypeComment) ? kTypeComment.size() : 1;
            nest();
        }
    }

    void nest()
    {
        ++depth_;
        checkDepth();
        reach();
    }

    void reach()
    {
        if (!open_.empty()) {
            open_.back().deepest = std::max(open_.back().deepest, depth_);
        }
    }

    void checkDepth() const
    {
        if (depth_ > kDeepest) {
            fault("a statement nests more than " + std::to_string(kDeepest) + " deep");
        }
    }

    static char closingOf(char opening) { return opening == '(' ? ')' : opening == '[' ? ']' : '}'; }

    // An "elif" nests the rest of its chain within the "if" before it.
    void word()
    {
        const std::size_t start = at_;
        at_ = std::find_if_not(code_.begin() + at_, code_.end(), isWordCharacter) - code_.begin();
        if (code_.substr(start, at_ - start) == "elif") {
            ++elifs_;
        }
        nest();
    }

    // As the lexer reads one: three quotes or one, a backslash escaping the
    // character after it, a line break only within three quotes or escaped.
    void string(char quote)
    {
        const std::string_view closing
            = startsWith(std::string(3, quote)) ? code_.substr(at_, 3) : code_.substr(at_, 1);
        std::size_t end = at_ + closing.size();
        while (end < code_.size() && code_.substr(end, closing.size()) != closing) {
            if (code_[end] == '\n' && closing.size() == 1) {
                fault("a string does not close");
            }
            end += code_[end] == '\\' ? 2 : 1;
        }
        if (end >= code_.size()) {
            fault("a string does not close");
        }
        line_ += static_cast<std::size_t>(std::count(code_.begin() + at_, code_.begin() + end, '\n'));
        at_ = end + closing.size();
        nest();
    }

    std::string_view code_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
    int separations_ = 0;
    std::size_t elifs_ = 0;
    // Where the statement's tokens start nesting from; how deep the last
    // token nests.
    std::size_t lineDepth_ = 0;
    std::size_t depth_ = 0;
    // Each open bracket, innermost last.
    std::vector<Bracket> open_;
};

} // namespace

std::optional<std::string> TorchScriptSource::firstFault(std::string_view code)
{
    try {
        SourceReading(code).read();
    } catch (const SourceFault& fault) {
        return fault.reason;
    }
    return std::nullopt;
}

} // namespace Platform::ml
