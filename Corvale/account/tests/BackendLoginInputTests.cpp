/*
 * Checks BackendLoginInput's field rules through tables of typed text and expected results.
 * emailAddress trims and validates an address and returns nullopt to refuse it. verificationCode
 * accepts exactly six ASCII digits after trimming. codeFieldText filters what the code field keeps
 * as the user types.
 */
#include "Corvale/account/BackendLoginInput.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Corvale;

namespace {

// accepted is the value the function should return, and nullopt means the input is refused.
struct FieldCase {
    const char* name;
    QString raw;
    std::optional<QString> accepted;
};

// Makes an address of exactly `length` UTF-16 units ending in "@example.com".
QString addressOfLength(qsizetype length)
{
    const QString domain = "@example.com";
    // The count of 'a' is length minus the 12 units of the domain, so callers pass at least 12.
    // For example, 254 gives 242 'a' followed by the domain.
    return QString(length - domain.size(), QChar('a')) + domain;
}

TEST(BackendLoginInput, EmailAddressIsTrimmedAndCheckedWithItsCaseKept)
{
    const FieldCase cases[] = {
        { "plain", "ada@example.com", QString("ada@example.com") },
        { "blank around, capitals kept", " \t Ada.Lovelace@Example.COM\n", QString("Ada.Lovelace@Example.COM") },
        { "no-break and line separators trimmed", QString::fromUtf16(u"\u00A0a@b.cn\u2028"), QString("a@b.cn") },
        { "empty", "", std::nullopt },
        { "only blanks", " \n\t ", std::nullopt },
        { "nothing before the at sign", "@example.com", std::nullopt },
        { "white space inside", "ada lovelace@example.com", std::nullopt },
        { "line break inside", "ada\n@example.com", std::nullopt },
        { "no dot after the at sign", "ada@example", std::nullopt },
        { "dot only before the at sign", "a.da@example", std::nullopt },
        { "two at signs", "ada@@example.com", std::nullopt },
        { "ends with a dot", "ada@example.", std::nullopt },
        { "exactly 254 units", addressOfLength(254), addressOfLength(254) },
        { "255 units", addressOfLength(255), std::nullopt },
        { "254 units once trimmed", "  " + addressOfLength(254) + " ", addressOfLength(254) },
    };
    // Trimming removes no-break spaces and line separators as well as ASCII blanks, and it happens
    // before the length check: 254 units with blanks around them are accepted. 254 is the longest
    // address accepted, and 255 is refused.
    for (const auto& c : cases) {
        EXPECT_EQ(BackendLoginInput::emailAddress(c.raw), c.accepted) << c.name;
    }
}

TEST(BackendLoginInput, VerificationCodeIsExactlySixAsciiDigitsOnceTrimmed)
{
    const FieldCase cases[] = {
        { "six digits", "123456", QString("123456") },
        { "blank before, line break after", " 012345\n", QString("012345") },
        { "five digits", "12345", std::nullopt },
        { "seven digits", "1234567", std::nullopt },
        { "space inside", "123 456", std::nullopt },
        { "full-width digits", QString::fromUtf16(u"\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16"), std::nullopt },
        { "Arabic-Indic digits", QString::fromUtf16(u"\u0661\u0662\u0663\u0664\u0665\u0666"), std::nullopt },
        { "letters", "12a456", std::nullopt },
        { "empty", "", std::nullopt },
        { "trailing line break then more", "123456\n7", std::nullopt },
    };
    // Trimming applies only at the ends, so a line break followed by more text is refused. Digits
    // outside ASCII, full-width or Arabic-Indic, are refused too.
    for (const auto& c : cases) {
        EXPECT_EQ(BackendLoginInput::verificationCode(c.raw), c.accepted) << c.name;
    }
}

} // namespace

namespace {

TEST(BackendLoginInput, TheCodeFieldKeepsTheFirstSixAsciiDigits)
{
    const struct {
        const char* typed;
        const char* kept;
    } cases[] = {
        { "123456", "123456" },
        { " 12 34-56 ", "123456" },
        { "1234567", "123456" },
        { "１２３4５6", "46" },
        { "abc", "" },
    };
    // Every character that is not an ASCII digit is dropped before the first six digits are kept.
    // The full-width digits in the fourth row vanish and leave "46".
    for (const auto& c : cases) {
        EXPECT_EQ(BackendLoginInput::codeFieldText(QString::fromUtf8(c.typed)), QString::fromUtf8(c.kept)) << c.typed;
    }
}

} // namespace
