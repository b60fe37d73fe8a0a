/*
 * These tests check Channel<int>: a Sender yields values into a buffer and a Receiver takes them
 * with next, which waits and can be cancelled, or tryNext. A channel ends as finished when the
 * sender calls finish, with or without an error, or when the last Sender goes. It ends as
 * cancelled when the producer cancels, a read is cancelled, or the last Receiver goes.
 * TerminationLog records each call of the termination handler, so the tests can check the handler
 * runs once and reports how the channel ended.
 */
#include "Platform/Channel.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

using Platform::CancellationSource;
using Platform::Channel;
using Platform::ChannelTermination;

namespace {

using Sender = Channel<int>::Sender;

// Records how (and how often) a channel ended.
struct TerminationLog {
    std::vector<ChannelTermination> ends;

    void watch(const Sender& sender)
    {
        // The handler keeps a pointer to this log, so the log must still exist whenever the
        // channel can end.
        sender.setOnTermination([this](ChannelTermination how) { ends.push_back(how); });
    }
};

} // namespace

TEST(Channel, DeliversBufferedValuesInOrderThenTheEnd)
{
    Sender sender;
    const auto receiver = sender.receiver();
    for (int value = 1; value <= 3; ++value) {
        EXPECT_TRUE(sender.yield(value));
    }
    sender.finish();

    // A yield after finish is refused and returns false; the value is not buffered.
    EXPECT_FALSE(sender.yield(4));
    EXPECT_EQ(receiver.next(), 1);
    EXPECT_EQ(receiver.tryNext(), 2);
    EXPECT_EQ(receiver.next(), 3);
    // Once the buffer is drained and the channel is finished, next returns nullopt at once instead
    // of waiting.
    EXPECT_EQ(receiver.next(), std::nullopt);
    EXPECT_TRUE(receiver.isTerminated());
}

TEST(Channel, AnErrorIsThrownOnceAfterTheBufferedValues)
{
    Sender sender;
    const auto receiver = sender.receiver();
    sender.yield(7);
    sender.finish(std::make_exception_ptr(std::runtime_error("chunk 2 failed")));
    // The second finish has no effect: the first ending, with its error, stands.
    sender.finish();

    EXPECT_EQ(receiver.next(), 7);
    try {
        receiver.next();
        FAIL() << "expected the producer's error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "chunk 2 failed");
    }
    // The error is thrown only once. The next read after it reports the end, as after a plain
    // finish.
    EXPECT_EQ(receiver.next(), std::nullopt);
}

TEST(Channel, TheTerminationHandlerRunsOnceWithHowTheChannelEnded)
{
    struct Case {
        const char* name;
        std::function<void(Sender&, std::optional<Channel<int>::Receiver>&)> end;
        ChannelTermination expected;
    };
    // An error still counts as finished, not as cancelled.
    const Case cases[] = {
        { "finished", [](Sender& sender, auto&) { sender.finish(); }, ChannelTermination::finished },
        { "failed", [](Sender& sender, auto&) { sender.finish(std::make_exception_ptr(std::runtime_error("x"))); },
            ChannelTermination::finished },
        { "last receiver dropped", [](Sender&, auto& receiver) { receiver.reset(); }, ChannelTermination::cancelled },
        { "read cancelled",
            [](Sender& sender, auto& receiver) {
                sender.yield(1);
                CancellationSource source;
                source.cancel();
                // A cancelled token ends the read with nullopt even though 1 is buffered. It also
                // cancels the channel, so tryNext finds nothing afterwards.
                EXPECT_EQ(receiver->next(source.token()), std::nullopt);
                EXPECT_EQ(receiver->tryNext(), std::nullopt);
            },
            ChannelTermination::cancelled },
        { "cancelled by the producer",
            [](Sender& sender, auto& receiver) {
                sender.yield(1);
                sender.cancel();
                EXPECT_FALSE(sender.yield(2));
                EXPECT_EQ(receiver->next(), std::nullopt);
            },
            ChannelTermination::cancelled },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sender sender;
        TerminationLog log;
        log.watch(sender);
        std::optional<Channel<int>::Receiver> receiver = sender.receiver();
        c.end(sender, receiver);
        // This extra finish comes after each case's own ending and must not run the handler a
        // second time. The log must hold exactly one entry.
        sender.finish();
        EXPECT_EQ(log.ends, std::vector<ChannelTermination> { c.expected });
    }
}

TEST(Channel, OnlyTheLastReceiverHandleCancels)
{
    Sender sender;
    TerminationLog log;
    log.watch(sender);
    auto first = std::make_optional(sender.receiver());
    // A copied Receiver counts as a handle of its own. The channel is cancelled only when no
    // receiver handle is left.
    auto copy = std::make_optional(*first);
    auto another = std::make_optional(sender.receiver());
    sender.yield(1);

    first.reset();
    copy.reset();
    EXPECT_TRUE(log.ends.empty());
    EXPECT_FALSE(sender.isTerminated());

    // The moved-from handle no longer counts, so resetting it leaves `moved` as the one live
    // receiver.
    const auto moved = std::move(*another);
    another.reset();
    EXPECT_TRUE(log.ends.empty());
    EXPECT_EQ(moved.tryNext(), 1);
}

TEST(Channel, AChannelNobodyReadsYetIsNotCancelled)
{
    Sender sender;
    TerminationLog log;
    log.watch(sender);
    sender.yield(1);
    EXPECT_TRUE(log.ends.empty());
    // The temporary receiver is the only one, so its destruction at the end of this line cancels
    // the channel. Before any receiver existed, the channel was not cancelled.
    EXPECT_EQ(sender.receiver().tryNext(), 1);
    EXPECT_EQ(log.ends, std::vector<ChannelTermination> { ChannelTermination::cancelled });
    EXPECT_FALSE(sender.yield(2));
}

TEST(Channel, DroppingTheLastSenderFinishesTheChannel)
{
    std::optional<Sender> sender(std::in_place);
    const auto receiver = sender->receiver();
    sender->yield(5);
    // Destroying the only Sender finishes the channel, but the 5 already buffered is still
    // delivered.
    sender.reset();
    EXPECT_EQ(receiver.next(), 5);
    EXPECT_EQ(receiver.next(), std::nullopt);
}

TEST(Channel, AHandlerInstalledAfterTheEndRunsAtOnce)
{
    Sender sender;
    sender.finish();
    TerminationLog log;
    log.watch(sender);
    EXPECT_EQ(log.ends, std::vector<ChannelTermination> { ChannelTermination::finished });
}

TEST(Channel, AWaitingReaderIsWokenByValuesFromAnotherThread)
{
    Sender sender;
    const auto receiver = sender.receiver();
    // The producer's copy is a second Sender handle. Its finish ends the channel even though the
    // test's own sender is still alive.
    std::thread producer([sender] {
        for (int value = 0; value < 1000; ++value) {
            sender.yield(value);
        }
        sender.finish();
    });
    std::vector<int> received;
    while (const auto value = receiver.next()) {
        received.push_back(*value);
    }
    producer.join();
    ASSERT_EQ(received.size(), 1000u);
    for (int index = 0; index < 1000; ++index) {
        EXPECT_EQ(received[index], index);
    }
}

TEST(Channel, CancellingAWaitingReadEndsTheChannel)
{
    Sender sender;
    TerminationLog log;
    log.watch(sender);
    const auto receiver = sender.receiver();
    CancellationSource source;
    // Starting at 99 shows that next really assigned nullopt, whether the reader was already
    // waiting when the cancel came or saw the cancelled token first.
    std::optional<int> result = 99;
    std::thread reader([&] { result = receiver.next(source.token()); });
    source.cancel();
    reader.join();

    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(log.ends, std::vector<ChannelTermination> { ChannelTermination::cancelled });
    EXPECT_FALSE(sender.yield(1));
}
