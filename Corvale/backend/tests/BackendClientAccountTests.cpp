/*
 * Checks BackendClient's account and session operations against the loopback backend. Each test
 * scripts answers by target, runs a client call to completion, then compares what the backend
 * recorded and what the fixture's credential store holds. The golden table fixes the exact method,
 * target, JSON body and headers of every operation. Other tests show that bad arguments and a
 * missing session fail before any request is sent. Malformed or mismatched answers must end in
 * invalidResponse and leave the stored credential as it was, and sign-out races are driven through
 * the store's load hook.
 */
#include "Corvale/backend/tests/BackendEndpointFixture.h"

namespace Corvale {
namespace {

// Lower-case on purpose: DeletionStatusChecksTheAnswer shows that an answer echoing this id in
// upper case is refused, so the echo must match exactly.
const QString operationID = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
// Sixty-four lower-case characters, the form the client accepts; BadArgumentsSendNothing shows
// that 63 characters, or the same length in upper case, are refused before sending.
const QString statusToken = QString(64, u'a');

using Answer = testing::LoopbackBackend::Answer;

// One expected exchange: the call to run, the answer to script for its target, and what must reach
// the backend. An empty body means no body and no Content-Type, and an empty authorization means
// no Authorization header at all.
struct Golden {
    std::string name;
    std::function<QCoro::Task<>(BackendClient&)> call;
    std::string target;
    Answer answer;
    std::string method;
    std::optional<std::string> body;
    std::optional<std::string> authorization;
};

} // namespace

using AccountEndpoints = BackendEndpointTest;

TEST_F(AccountEndpoints, SendsExactlyTheRequestOfEachOperation)
{
    const std::string bearer = "Bearer session-token";
    // A deletion answer must echo the operation id, so the scripted answer carries the same id
    // that the call sends.
    const std::string deletion = R"({"operationID":")" + operationID.toStdString() + R"(","status":"processing"})";
    const std::string identity = R"({"userID":"user_1","environment":"production"})";
    // Most operations send the session as bearer. requestCode and signIn send no Authorization,
    // and deletionStatus sends the status token instead of the session.
    const std::vector<Golden> cases {
        { "requestCode",
            [](BackendClient& c) -> QCoro::Task<> {
                // The slash shows that request bodies escape "/" as "\/", as in the expected body.
                QString email = "a/b@example.com";
                co_await c.requestCode(email);
            },
            "/api/auth/email-otp/send-verification-otp", Answer {}, "POST",
            R"({"email":"a\/b@example.com","type":"sign-in"})", std::nullopt },
        { "signIn",
            [](BackendClient& c) -> QCoro::Task<> {
                QString email = "a@example.com", code = "123456";
                // The answer must carry a user id and a set-auth-token header, or signIn fails
                // with invalidResponse (see SignInChecksTheTokenAndUserBeforeStoring).
                co_await c.signIn(email, code);
            },
            "/api/auth/sign-in/email-otp",
            Answer::json(200, R"({"user":{"id":"user_1"}})").withHeader("set-auth-token", "session-token"), "POST",
            R"({"email":"a@example.com","otp":"123456"})", std::nullopt },
        { "beginDeletion",
            [](BackendClient& c) -> QCoro::Task<> { co_await c.beginDeletion(operationID, statusToken); },
            "/v1/me/delete-account", Answer::json(200, deletion), "POST",
            R"({"confirmation":"注销账号","operationID":")" + operationID.toStdString() + R"(","statusToken":")"
                + statusToken.toStdString() + R"("})",
            bearer },
        { "deletionStatus",
            [](BackendClient& c) -> QCoro::Task<> { co_await c.deletionStatus(operationID, statusToken); },
            "/v1/account-deletion/" + operationID.toStdString(), Answer::json(200, deletion), "GET", std::nullopt,
            "Bearer " + statusToken.toStdString() },
        { "identity", [](BackendClient& c) -> QCoro::Task<> { co_await c.identity(); }, "/v1/me",
            Answer::json(200, identity), "GET", std::nullopt, bearer },
        { "sessions", [](BackendClient& c) -> QCoro::Task<> { co_await c.sessions(); }, "/v1/me/sessions",
            Answer::json(200, R"({"sessions":[]})"), "GET", std::nullopt, bearer },
        { "sessions before a cursor",
            [](BackendClient& c) -> QCoro::Task<> {
                // The cursor becomes the query: time 42 and id "abc" give
                // ?beforeTime=42&beforeID=abc.
                std::optional<BackendSessions::Cursor> cursor = BackendSessions::Cursor { 42, "abc" };
                co_await c.sessions(cursor);
            },
            "/v1/me/sessions?beforeTime=42&beforeID=abc", Answer::json(200, R"({"sessions":[]})"), "GET", std::nullopt,
            bearer },
        { "revokeSession",
            [](BackendClient& c) -> QCoro::Task<> {
                // The id becomes a path segment of the revoke target.
                QString id = "s-1";
                co_await c.revokeSession(id);
            },
            "/v1/me/sessions/s-1/revoke", Answer::json(200, R"({"currentRevoked":false})"), "POST", "{}", bearer },
        { "revokeOtherSessions", [](BackendClient& c) -> QCoro::Task<> { co_await c.revokeOtherSessions(); },
            "/v1/me/sessions/revoke-others", Answer {}, "POST", "{}", bearer },
        { "signOut", [](BackendClient& c) -> QCoro::Task<> { co_await c.signOut(); }, "/api/auth/sign-out", Answer {},
            "POST", "{}", bearer },
    };
    for (const Golden& golden : cases) {
        SCOPED_TRACE(golden.name);
        // Puts the session back before each case, so a case that may clear it, such as signOut,
        // does not change what the next cases send.
        signInLocally();
        // Recorded requests pile up across cases, so the check counts from the total before this
        // call.
        const std::size_t before = sent().size();
        backend.script(golden.target, golden.answer);
        runTask(golden.call(client));
        const auto requests = sent();
        // Every operation must send exactly one request.
        ASSERT_EQ(requests.size(), before + 1);
        const auto& request = requests.back();
        EXPECT_EQ(request.method, golden.method);
        EXPECT_EQ(request.target, golden.target);
        // A request without a body is recorded as the empty string.
        EXPECT_EQ(request.body, golden.body.value_or(""));
        EXPECT_EQ(request.headers.value("Content-Type"),
            golden.body ? std::optional<std::string>("application/json") : std::nullopt);
        EXPECT_EQ(request.headers.value("Authorization"), golden.authorization);
        // No account operation carries an Idempotency-Key.
        EXPECT_FALSE(request.headers.contains("Idempotency-Key"));
        // The Origin stays the production origin even though the connection went to the loopback
        // port, because the transport changes only where the request is delivered.
        EXPECT_EQ(request.headers.value("Origin"), testing::LoopbackBackend::origin);
    }
}

TEST_F(AccountEndpoints, BadArgumentsSendNothing)
{
    // With a session in place, each failure below comes from the argument checks and not from
    // signInRequired.
    signInLocally();
    const std::vector<std::pair<std::string, std::function<QCoro::Task<>()>>> cases {
        { "upper-case status token",
            [&]() -> QCoro::Task<> {
                // Right length, but upper case is refused.
                QString token(64, u'A');
                co_await client.deletionStatus(operationID, token);
            } },
        { "63-character status token",
            [&]() -> QCoro::Task<> {
                // Lower case, but one character short is refused.
                QString token(63, u'a');
                co_await client.deletionStatus(operationID, token);
            } },
        { "operation id not a UUID",
            [&]() -> QCoro::Task<> {
                QString id = "not-a-uuid";
                co_await client.deletionStatus(id, statusToken);
            } },
        { "cursor with a negative time",
            [&]() -> QCoro::Task<> {
                // A negative cursor time is refused before it could reach the query.
                std::optional<BackendSessions::Cursor> cursor = BackendSessions::Cursor { -1, "abc" };
                co_await client.sessions(cursor);
            } },
        { "cursor id with a space",
            [&]() -> QCoro::Task<> {
                // A space in the cursor id is refused.
                std::optional<BackendSessions::Cursor> cursor = BackendSessions::Cursor { 1, "a b" };
                co_await client.sessions(cursor);
            } },
        { "session id with a dot",
            [&]() -> QCoro::Task<> {
                QString id = "a.b";
                co_await client.revokeSession(id);
            } },
        { "session id of 129",
            [&]() -> QCoro::Task<> {
                // An id of 129 characters is refused as too long.
                QString id(129, u'a');
                co_await client.revokeSession(id);
            } },
    };
    for (const auto& [label, call] : cases) {
        EXPECT_EQ(errorOf(call()), Kind::invalidInput) << label;
    }
    // Every check failed before a request was built, so the backend recorded nothing.
    EXPECT_TRUE(sent().empty());
}

TEST_F(AccountEndpoints, OperationsNeedingTheSessionRefuseWithoutOne)
{
    // No session has been stored here, so each call that needs one fails at once.
    EXPECT_EQ(errorOf(client.identity()), Kind::signInRequired);
    EXPECT_EQ(errorOf(client.revokeSession("s-1")), Kind::signInRequired);
    EXPECT_EQ(errorOf(client.sessions()), Kind::signInRequired);
    EXPECT_EQ(errorOf(client.revokeOtherSessions()), Kind::signInRequired);
    EXPECT_EQ(errorOf(client.beginDeletion(operationID, statusToken)), Kind::signInRequired);
    // Without a session, accountID is empty, and forgetLocalSession and signOut complete without
    // error; the next check shows that neither one sent a request.
    EXPECT_EQ(runTask(client.accountID()), std::nullopt);
    runTask(client.forgetLocalSession());
    runTask(client.signOut());
    EXPECT_TRUE(sent().empty());

    // The status token is the credential, so a deletion can be followed
    // after the account and its session are gone.
    backend.script("/v1/account-deletion/" + operationID.toStdString(),
        Answer::json(200, R"({"operationID":")" + operationID.toStdString() + R"(","status":"completed"})"));
    // deletionStatus needs no stored session, only the status token.
    EXPECT_EQ(runTask(client.deletionStatus(operationID, statusToken)).status, "completed");
}

TEST_F(AccountEndpoints, SignInChecksTheTokenAndUserBeforeStoring)
{
    // Put back before every refused case, so any write to the store during a failed sign-in shows
    // up as a change.
    const BackendCredential previous { "user_0", "old" };
    const auto answer
        = [](const std::string& userID) { return Answer::json(200, R"({"user":{"id":")" + userID + R"("}})"); };
    // Each case is a label, the scripted answer, and the user id the caller expects, if any. Only
    // the last case gives an expected id: "user_0", while the answer names "user_2".
    const std::vector<std::tuple<std::string, Answer, std::optional<QString>>> refused {
        { "token of 4,097", answer("user_1").withHeader("set-auth-token", std::string(4097, 't')), std::nullopt },
        { "empty token", answer("user_1").withHeader("set-auth-token", ""), std::nullopt },
        { "token with an inner space", answer("user_1").withHeader("set-auth-token", "ab cd"), std::nullopt },
        { "no token", answer("user_1"), std::nullopt },
        { "user id of 129", answer(std::string(129, 'u')).withHeader("set-auth-token", "t"), std::nullopt },
        { "user id with a dot", answer("user.1").withHeader("set-auth-token", "t"), std::nullopt },
        { "no user", Answer::json(200, R"({"id":"user_1"})").withHeader("set-auth-token", "t"), std::nullopt },
        { "another user than expected", answer("user_2").withHeader("set-auth-token", "t"), "user_0" },
    };
    for (const auto& [label, scripted, expected] : refused) {
        store->stored = previous;
        backend.script("/api/auth/sign-in/email-otp", scripted);
        // The third argument is the expected user; a mismatch is treated like a malformed answer.
        EXPECT_EQ(errorOf(client.signIn("a@example.com", "1", expected)), Kind::invalidResponse) << label;
        // A refused sign-in must leave the previous credential untouched.
        EXPECT_EQ(store->stored, previous) << label;
    }

    // 4,096 characters, one below the refused 4,097, is still accepted.
    const std::string longest(4096, 't');
    // The header name differs in case from the one used above, which shows that the token header
    // is looked up without regard to case.
    backend.script("/api/auth/sign-in/email-otp", answer("user_0").withHeader("Set-Auth-Token", longest));
    runTask(client.signIn("a@example.com", "1", QStringLiteral("user_0")));
    EXPECT_EQ(store->stored, (BackendCredential { "user_0", QString::fromStdString(longest) }));
    // accountID now reports the user of the newly stored credential.
    EXPECT_EQ(runTask(client.accountID()), QStringLiteral("user_0"));
}

TEST_F(AccountEndpoints, DeletionStatusChecksTheAnswer)
{
    const std::string target = "/v1/account-deletion/" + operationID.toStdString();
    // Another operation id, written in upper case.
    const std::string otherOperation = "0A2504E0-4F89-11D3-9A0C-0305E82C3301";
    // Four answers to refuse: a status the client does not accept, another operation's id, this id
    // in upper case, and no id at all.
    for (const std::string& body : {
             R"({"operationID":")" + operationID.toStdString() + R"(","status":"failed"})",
             R"({"operationID":")" + otherOperation + R"(","status":"processing"})",
             R"({"operationID":")" + operationID.toUpper().toStdString() + R"(","status":"processing"})",
             std::string(R"({"status":"processing"})"),
         }) {
        backend.script(target, Answer::json(200, body));
        EXPECT_EQ(errorOf(client.deletionStatus(operationID, statusToken)), Kind::invalidResponse) << body;
    }

    // A session is stored, but deletionStatus sends the status token, so a 401 must not remove the
    // session.
    signInLocally();
    backend.script(target, Answer::error(401, "ACCOUNT_CLOSED"));
    EXPECT_EQ(errorOf(client.deletionStatus(operationID, statusToken)), Kind::http);
    EXPECT_EQ(store->stored, session) << "the stored session was not the credential sent";
}

TEST_F(AccountEndpoints, IdentityMustBeTheStoredUserInThisEnvironment)
{
    signInLocally();
    // Refused: another user, another environment, and no environment at all.
    for (const std::string& body : {
             std::string(R"({"userID":"user_2","environment":"production"})"),
             std::string(R"({"userID":"user_1","environment":"staging"})"),
             std::string(R"({"userID":"user_1"})"),
         }) {
        backend.script("/v1/me", Answer::json(200, body));
        EXPECT_EQ(errorOf(client.identity()), Kind::invalidResponse) << body;
    }

    // An extra flag is read. A flag that is absent stays empty instead of turning into false.
    backend.script(
        "/v1/me", Answer::json(200, R"({"userID":"user_1","environment":"production","reviewSyncAvailable":true})"));
    const BackendIdentity identity = runTask(client.identity());
    EXPECT_EQ(identity.userID, "user_1");
    EXPECT_EQ(identity.reviewSyncAvailable, true);
    EXPECT_FALSE(identity.accountDeletionAvailable.has_value());

    backend.script("/v1/me", Answer::json(200, R"({"userID":"user_1","environment":"production"})"));
    // The session is signed out after the first load, so the answer is dropped and the call ends
    // as cancelled.
    signOutAfterFirstLoad();
    EXPECT_TRUE(cancels(client.identity()));
}

TEST_F(AccountEndpoints, SessionRevocationAndSignOutRemoveOnlyWhatTheySent)
{
    signInLocally();
    backend.script("/v1/me/sessions/s-1/revoke", Answer::json(200, R"({"currentRevoked":false})"));
    // currentRevoked false means another session went, so the stored session stays.
    runTask(client.revokeSession("s-1"));
    EXPECT_EQ(store->stored, session);
    backend.script("/v1/me/sessions/s-1/revoke", Answer::json(200, R"({})"));
    // An answer without currentRevoked is refused, and the session is kept.
    EXPECT_EQ(errorOf(client.revokeSession("s-1")), Kind::invalidResponse);
    EXPECT_EQ(store->stored, session);
    backend.script("/v1/me/sessions/s-1/revoke", Answer::json(200, R"({"currentRevoked":true})"));
    // currentRevoked true means this device's own session was revoked, so the stored credential is
    // removed.
    runTask(client.revokeSession("s-1"));
    EXPECT_FALSE(store->stored.has_value());

    signInLocally();
    // Any JSON answer is accepted here, even an array. The empty body that follows is refused.
    backend.script("/v1/me/sessions/revoke-others", Answer::json(200, "[]"));
    runTask(client.revokeOtherSessions());
    backend.script("/v1/me/sessions/revoke-others", Answer::json(200, ""));
    EXPECT_EQ(errorOf(client.revokeOtherSessions()), Kind::invalidResponse);
    EXPECT_EQ(store->stored, session);

    // A failed sign-out keeps the session.
    backend.script("/api/auth/sign-out", Answer::error(500, "INTERNAL"));
    EXPECT_EQ(errorOf(client.signOut()), Kind::http);
    EXPECT_EQ(store->stored, session);

    // A newer sign-in while the sign-out was in flight is kept.
    const BackendCredential newer { "user_2", "newer" };
    // The hook replaces the credential right after the first load. This stands for a newer sign-in
    // landing while the sign-out request is in flight; since sign-out removes only the credential
    // it sent, the newer one must survive.
    store->loads = 0;
    store->afterLoad = [&](int loads) {
        if (loads == 1) {
            store->stored = newer;
        }
    };
    backend.script("/api/auth/sign-out", Answer {});
    runTask(client.signOut());
    EXPECT_EQ(store->stored, newer);

    store->afterLoad = nullptr;
    // Unlike signOut, forgetLocalSession removes whatever is stored.
    runTask(client.forgetLocalSession());
    EXPECT_FALSE(store->stored.has_value());
}

TEST_F(AccountEndpoints, SessionsPage)
{
    signInLocally();
    // next is the cursor for the following page, taken from the answer.
    backend.script("/v1/me/sessions", Answer::json(200, R"({"sessions":[{"id":"s1","createdAt":5,"expiresAt":9,
        "current":true}],"next":{"createdAt":5,"id":"s1"}})"));
    const BackendSessions page = runTask(client.sessions());
    ASSERT_EQ(page.sessions.size(), 1u);
    ASSERT_TRUE(page.next.has_value());
    EXPECT_EQ(page.next->id, "s1");

    // A session without the current field makes the whole page invalid.
    backend.script("/v1/me/sessions", Answer::json(200, R"({"sessions":[{"id":"s1","createdAt":5,"expiresAt":9}]})"));
    EXPECT_EQ(errorOf(client.sessions()), Kind::invalidResponse);
}

} // namespace Corvale
