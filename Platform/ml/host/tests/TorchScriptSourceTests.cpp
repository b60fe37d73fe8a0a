#include "Platform/ml/host/TorchScriptSource.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using Platform::ml::TorchScriptSource;

namespace {

std::string copies(const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

// A method whose one statement is `statement`, as TorchScript's writer
// indents it.
std::string inForward(const std::string& statement)
{
    return "class Model(Module):\n"
           "  w : Tensor\n"
           "  def forward(self: __torch__.Model,\n"
           "    x: Tensor) -> Tensor:\n"
           "    "
        + statement + "\n";
}

// `x` within `depth` parentheses: in a statement indented by 4 columns, its
// token nests `depth` + 6 deep.
std::string parenthesised(int depth)
{
    return "return " + copies("(", depth) + "x" + copies(")", depth);
}

// `x` within `depth` parentheses, the chain of `link`s (each nesting
// `linkDepth` deep) after each group longer the further out the group is,
// each short enough to nest within the bound from where its group opens; the
// chains add up, since each builds on the group before it.
std::string shrinkingChains(int depth, const std::string& link, int linkDepth)
{
    std::string code = "return " + copies("(", depth) + "x";
    for (int group = depth; group > 0; --group) {
        code += copies(link, (depth + 4 - group) / linkDepth - 1) + ")";
    }
    return code;
}

const std::string kNests = "a statement nests more than 256 deep (line 5)";

} // namespace

TEST(TorchScriptSourceTest, CodeAsTorchScriptsWriterWritesItPassesHoweverWideAndLong)
{
    std::string longBody;
    for (int i = 0; i < 2000; ++i) {
        longBody += "    _" + std::to_string(i) + " = torch.add(torch.mul(x, 2), (torch.size(x))[0])\n";
    }
    const std::string cases[] = {
        inForward("return torch.add(x, self.w)"),
        inForward(parenthesised(250)),
        inForward("return torch.cat([" + copies("x, ", 10000) + "x])"),
        inForward("_0 = {" + copies("\"k\": [x, (x, x)], ", 5000) + "}"),
        inForward("return x") + longBody,
        // Nothing that a string or comment holds counts.
        inForward("return \"" + copies("(", 1000) + "\" + '" + copies("[", 1000) + "'"),
        inForward("return \"\"\"\n" + copies("(\n", 1000) + "\"\"\""),
        inForward("return \"a\\\"" + copies("(", 1000) + "\""),
        inForward("return x  # " + copies("(", 1000)),
        // Blocks nested as deep as a real model's.
        inForward("if x:\n      for i in range(3):\n        y = x\n      return x"),
        inForward("return x") + copies("\n", 255) + "  def f(self) -> int:\n    return 1\n",
        inForward("return x") + copies("\r\n", 255) + "  def f(self) -> int:\n    return 1\n",
        // Chains after closed groups as long as a real model's.
        inForward("return (x" + copies(" + x", 50) + ")" + copies(" + x", 50)),
        inForward(shrinkingChains(10, "()", 1)),
        "",
    };
    for (const std::string& code : cases) {
        EXPECT_EQ(TorchScriptSource::firstFault(code), std::nullopt) << code.substr(0, 200);
    }
}

// Each shape here nests libtorch's parser or lexer a call deeper for each
// level; the bound counts each level at least once.
TEST(TorchScriptSourceTest, CodeNestingDeeperThanTheBoundIsRefusedWhereverItNests)
{
    struct Case {
        const char* name;
        std::string code;
        std::string fault;
    };
    const Case cases[] = {
        { "parentheses just past the bound", inForward(parenthesised(251)), kNests },
        { "brackets of each kind", inForward("return " + copies("[{(", 100) + "x" + copies(")}]", 100)), kNests },
        { "minus signs", inForward("return " + copies("-", 300) + "x"), kNests },
        { "not", inForward("return " + copies("not ", 300) + "x"), kNests },
        { "additions", inForward("return x" + copies(" + x", 150)), kNests },
        { "subscripts after subscripts", inForward("return x" + copies("[0]", 300)), kNests },
        { "calls after calls", inForward("return x" + copies("()", 300)), kNests },
        { "attributes of attributes", inForward("return x" + copies(".a", 150)), kNests },
        { "conditional expressions", inForward("return x" + copies(" if x else x", 100)), kNests },
        // The lexer reads on across a line break within brackets, or
        // after a backslash.
        { "parentheses over many lines", inForward("return " + copies("(\n", 300) + "x" + copies(")", 300)),
            "a statement nests more than 256 deep (line 256)" },
        { "additions over many lines", inForward("return x" + copies(" + \\\n  x", 150)),
            "a statement nests more than 256 deep (line 130)" },
        { "nesting within items after commas", inForward("return " + copies("(x, ", 300) + "x" + copies(")", 300)),
            kNests },
        { "a type comment", inForward("# type: " + copies("(", 300)), kNests },
        // A backslash escapes the backslash, not the quote after it.
        { "brackets after an escaped backslash", inForward("return \"\\\\\" + " + parenthesised(300)), kNests },
        { "brackets after three quotes closed", inForward("return \"\"\"a\"b\"\"\" + " + parenthesised(300)), kNests },
        { "a line indented past the bound", inForward("return x") + std::string(257, ' ') + "y = x\n",
            "a statement nests more than 256 deep (line 6)" },
        { "blocks within blocks", inForward([] {
             std::string blocks;
             for (int level = 0; level < 300; ++level) {
                 blocks += "if x:\n" + std::string(5 + static_cast<std::size_t>(level), ' ');
             }
             return blocks + "return x";
         }()),
            "a statement nests more than 256 deep (line 255)" },
        // Each nests the rest of the chain within the "if" before it.
        { "elifs", inForward("if x:\n      return x\n" + copies("    elif x:\n      return x\n", 300)),
            "a statement nests more than 256 deep (line 504)" },
        { "blank lines", inForward("return x") + copies("\n", 257) + "  y = x\n",
            "a token comes after more than 256 line breaks and comments (line 262)" },
        { "comments", inForward("return x") + copies("  # a comment\n", 200) + "  y = x\n",
            "a token comes after more than 256 line breaks and comments (line 134)" },
        { "line continuations", inForward("return x \\") + copies("  \\\n", 300) + "\n",
            "a token comes after more than 256 line breaks and comments (line 262)" },
        // The lexer reads a line of any white space but its break as blank.
        { "blank lines of carriage returns", inForward("return x") + copies("\r\n", 257) + "  y = x\n",
            "a token comes after more than 256 line breaks and comments (line 262)" },
        { "lines of form feeds", inForward("return x") + copies("\f\n", 257) + "  y = x\n",
            "a token comes after more than 256 line breaks and comments (line 262)" },
        { "lines of vertical tabs", inForward("return x") + copies("\v\n", 257) + "  y = x\n",
            "a token comes after more than 256 line breaks and comments (line 262)" },
        // What follows a closed group nests on from the group's depth.
        { "additions after a closed group", inForward("return (x" + copies(" + x", 120) + ")" + copies(" + x", 120)),
            kNests },
        { "calls after closed groups whose calls shrink inwards", inForward(shrinkingChains(100, "()", 1)), kNests },
        { "additions after closed groups whose additions shrink inwards", inForward(shrinkingChains(100, " + x", 2)),
            kNests },
        { "attributes after closed groups whose attributes shrink inwards", inForward(shrinkingChains(100, ".a", 2)),
            kNests },
        { "a string that does not close", inForward("return \"x"), "a string does not close (line 5)" },
        { "three quotes that do not close", inForward("return \"\"\"x\"\""), "a string does not close (line 5)" },
        { "a quote that does not close before its line ends", inForward("return 'x\n'"),
            "a string does not close (line 5)" },
        { "a bracket closing what is not open", inForward("return x)"), "a bracket closes that is not open (line 5)" },
        { "a bracket closing one of another kind", inForward("return (x]"),
            "a bracket closes that is not open (line 5)" },
        { "a bracket closing one of another kind within others", inForward("return [(x, {x]})"),
            "a bracket closes that is not open (line 5)" },
        { "a bracket that does not close", inForward("return (x"), "a bracket does not close (line 6)" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TorchScriptSource::firstFault(c.code), c.fault) << c.name;
    }
}
