/*
 * Checks ContentGate::select against a table in which each row pairs session-check, busy,
 * signed-in, sign-in-required and ownership flags with the gate expected. The rows show the order
 * of precedence. A session check, or a busy signed-in account whose ownership is unavailable,
 * beats a required sign-in. A required sign-in beats every ownership status. In this table,
 * content appears only for allowed ownership.
 */
#include "Corvale/shell/ContentGate.h"

#include <gtest/gtest.h>

namespace content_gate_tests {

using Corvale::ContentGate;
using Corvale::LocalDataAccessStatus;
using Gate = ContentGate::Kind;

// Turns a gate into its name so that a failed comparison prints readable names rather than raw
// enum values; the "?" fallback covers a value outside the listed enumerators.
const char* gateName(Gate gate)
{
    switch (gate) {
    case Gate::signInCheck:
        return "signInCheck";
    case Gate::signInGate:
        return "signInGate";
    case Gate::ownershipGate:
        return "ownershipGate";
    case Gate::content:
        return "content";
    }
    return "?";
}

TEST(ContentGateTest, TheFirstGateThatHoldsWins)
{
    constexpr auto allowed = LocalDataAccessStatus::allowed;
    constexpr auto needsClaim = LocalDataAccessStatus::needsClaim;
    constexpr auto differentAccount = LocalDataAccessStatus::differentAccount;
    constexpr auto unavailable = LocalDataAccessStatus::unavailable;
    // The name is streamed into the failure message so that a failing row can be told apart from
    // the others in the same loop.
    struct Case {
        const char* name;
        ContentGate::Inputs inputs;
        Gate gate;
    };
    // Fields left out of each designated initializer keep their defaults, so a row sets only the
    // flags it tests. For example, "busy without an account" sets busy but not signedIn and gets
    // ownershipGate, not signInCheck: being busy holds the check only for a signed-in account.
    const Case cases[] = {
        { "session check while allowed", { .isCheckingSession = true, .ownership = allowed }, Gate::signInCheck },
        { "session check before a required sign-in",
            { .isCheckingSession = true, .requiresLogin = true, .ownership = unavailable }, Gate::signInCheck },
        { "busy signed-in account, ownership unavailable", { .busy = true, .signedIn = true, .ownership = unavailable },
            Gate::signInCheck },
        { "busy signed-in account before a required sign-in",
            { .busy = true, .signedIn = true, .requiresLogin = true, .ownership = unavailable }, Gate::signInCheck },
        { "busy signed-in account needing a claim", { .busy = true, .signedIn = true, .ownership = needsClaim },
            Gate::ownershipGate },
        { "busy signed-in account, allowed", { .busy = true, .signedIn = true, .ownership = allowed }, Gate::content },
        { "busy without an account", { .busy = true, .ownership = unavailable }, Gate::ownershipGate },
        { "operation over, ownership unavailable", { .signedIn = true, .ownership = unavailable },
            Gate::ownershipGate },
        { "sign-in required while allowed", { .requiresLogin = true, .ownership = allowed }, Gate::signInGate },
        { "sign-in required, different account", { .requiresLogin = true, .ownership = differentAccount },
            Gate::signInGate },
        { "allowed", { .signedIn = true, .ownership = allowed }, Gate::content },
        { "needs a claim", { .signedIn = true, .ownership = needsClaim }, Gate::ownershipGate },
        { "different account", { .signedIn = true, .ownership = differentAccount }, Gate::ownershipGate },
        { "unavailable", { .ownership = unavailable }, Gate::ownershipGate },
    };
    for (const auto& [name, inputs, gate] : cases) {
        // Comparing names with EXPECT_STREQ makes a mismatch print both gates by name, followed by
        // the row's label.
        EXPECT_STREQ(gateName(ContentGate::select(inputs)), gateName(gate)) << name;
    }
}

} // namespace content_gate_tests
