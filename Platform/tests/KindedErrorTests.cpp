/*
 * Checks KindedError, a base that tags a runtime_error or a PlatformError with an enum kind, using
 * four fixture subclasses. The static_asserts settle at compile time which fixtures can be
 * compared: only the two that bring in an operator== are comparable. The runtime tests check the
 * stored kind and what() text, and equality over kind and payload. They also check the domain,
 * code and description passed through to PlatformError, and that kind and payload survive being
 * caught by a base and copied.
 */
#include "Platform/KindedError.h"
#include "Platform/PlatformError.h"

#include <gtest/gtest.h>

#include <concepts>
#include <string>

namespace {

enum class FixtureKind { first, second };

// Cases without a payload: equality is the kind alone.
class PlainError : public Platform::KindedError<FixtureKind> {
public:
    // The text has a default so that tests which care only about the kind can leave it out.
    explicit PlainError(Kind kind, const std::string& text = "plain")
        : KindedError(kind, text)
    {
    }

    using KindedError::operator==;
};

// A payload but no equality of its own: comparing must not compile, or two
// errors with different payloads would compare equal by kind.
class PayloadError : public Platform::KindedError<FixtureKind> {
public:
    PayloadError(Kind kind, int payload)
        : KindedError(kind, "payload")
        , payload_(payload)
    {
    }

    int payload() const noexcept { return payload_; }

private:
    int payload_;
};

// A payload that takes part in equality, on top of the kind.
class ComparedPayloadError : public Platform::KindedError<FixtureKind> {
public:
    ComparedPayloadError(Kind kind, int payload)
        : KindedError(kind, "compared")
        , payload_(payload)
    {
    }

    bool operator==(const ComparedPayloadError& other) const noexcept
    {
        // The kind is compared through the base first, and the payload decides only when the kinds
        // match. In C++20, != is rewritten from this operator.
        return KindedError::operator==(other) && payload_ == other.payload_;
    }

private:
    int payload_;
};

// A platform error: domain, code and description reach PlatformError.
class DomainError : public Platform::KindedError<FixtureKind, Platform::PlatformError> {
public:
    explicit DomainError(Kind kind)
        : KindedError(kind, "FixtureDomain", kind == Kind::first ? 7L : 8L, "domain description")
    {
    }
};

static_assert(std::equality_comparable<PlainError>);
static_assert(std::equality_comparable<ComparedPayloadError>);
static_assert(!std::equality_comparable<PayloadError>);
// DomainError adds no payload, yet it is still not comparable because it declares no equality of
// its own.
static_assert(!std::equality_comparable<DomainError>);
static_assert(std::same_as<PlainError::Kind, FixtureKind>);
// Callers catch these types by their standard base.
static_assert(std::derived_from<PlainError, std::runtime_error>);
static_assert(std::derived_from<DomainError, Platform::PlatformError>);

TEST(KindedError, KeepsKindAndWhatText)
{
    const PlainError error(FixtureKind::second, "the text");
    EXPECT_EQ(error.kind(), FixtureKind::second);
    EXPECT_STREQ(error.what(), "the text");
}

TEST(KindedError, EqualityComparesKindAndOnlyThePayloadTheTypeNames)
{
    struct Case {
        const char* name;
        bool plainEqual;
        bool comparedEqual;
        FixtureKind leftKind;
        int leftPayload;
        FixtureKind rightKind;
        int rightPayload;
    };
    const Case cases[] = {
        { "same kind, same payload", true, true, FixtureKind::first, 1, FixtureKind::first, 1 },
        { "same kind, other payload", true, false, FixtureKind::first, 1, FixtureKind::first, 2 },
        { "other kind, same payload", false, false, FixtureKind::first, 1, FixtureKind::second, 1 },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // PlainError uses the payload number only as its what() text. The second row, which
        // compares equal despite differing text, shows that the text takes no part in equality.
        EXPECT_EQ(PlainError(testCase.leftKind, std::to_string(testCase.leftPayload))
                == PlainError(testCase.rightKind, std::to_string(testCase.rightPayload)),
            testCase.plainEqual);
        EXPECT_EQ(ComparedPayloadError(testCase.leftKind, testCase.leftPayload)
                == ComparedPayloadError(testCase.rightKind, testCase.rightPayload),
            testCase.comparedEqual);
        // != is checked on its own because it comes from the rewritten == rather than from a
        // declared operator.
        EXPECT_EQ(ComparedPayloadError(testCase.leftKind, testCase.leftPayload)
                != ComparedPayloadError(testCase.rightKind, testCase.rightPayload),
            !testCase.comparedEqual);
    }
}

TEST(KindedError, PlatformBaseReceivesDomainCodeAndDescription)
{
    try {
        throw DomainError(FixtureKind::second);
    } catch (const Platform::PlatformError& error) {
        EXPECT_EQ(error.domain(), "FixtureDomain");
        EXPECT_EQ(error.code(), 8);
        EXPECT_EQ(error.localizedDescription(), "domain description");
        // dynamic_cast to a reference throws if the caught object is not a DomainError, so this
        // line also proves the dynamic type survived the throw.
        EXPECT_EQ(dynamic_cast<const DomainError&>(error).kind(), FixtureKind::second);
    }
}

TEST(KindedError, PayloadSurvivesCopyAndCatchByStandardBase)
{
    try {
        throw PayloadError(FixtureKind::first, 42);
    } catch (const std::runtime_error& error) {
        const auto& caught = dynamic_cast<const PayloadError&>(error);
        // The copy is made from the full PayloadError reference, so the copy constructor carries
        // payload_ along with the kind and the text.
        const PayloadError copy = caught;
        EXPECT_EQ(copy.kind(), FixtureKind::first);
        EXPECT_EQ(copy.payload(), 42);
        EXPECT_STREQ(copy.what(), "payload");
    }
}

} // namespace
