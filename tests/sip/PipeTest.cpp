/*
 * Tests Pipe as a non-blocking byte buffer. Reads and copies out return only what is already
 * waiting, and never wait for more. Writes return a count, or nullopt once the write end is
 * closed. A non-blocking write into a full pipe takes only part of the data.
 */
#include "sip/Pipe.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {
// ASSERT in a void helper returns only from the helper, so a short write fails the test but the
// calling test body keeps running.
void put(Pipe& p, const std::string& s) {
    ASSERT_EQ(p.write(s.data(), s.size()), s.size());
}
} // namespace

TEST(Pipe, ReadsOnlyWhatIsWaitingAndNeverWaits) {
    Pipe p;
    ASSERT_TRUE(p.isOpen());
    char buf[16];
    // On an empty pipe the read gives 0 at once instead of blocking, and readBytes() with no size
    // gives an engaged but empty result.
    EXPECT_EQ(p.read(buf, sizeof buf), 0u);
    ASSERT_TRUE(p.readBytes());
    EXPECT_TRUE(p.readBytes()->empty());
    std::ostringstream sink;
    // A limit of 0 means no limit: copy whatever is waiting, which here is nothing.
    EXPECT_EQ(p.copyToStream(sink, 0), 0u);
    EXPECT_TRUE(sink.str().empty());

    put(p, "hello world");
    EXPECT_EQ(p.available(), 11u);
    // Takes 5 of the 11 waiting bytes, so the next read asks for 16 but gets only the 6 left, "
    // world".
    const auto five = p.readBytes(5);
    ASSERT_TRUE(five);
    EXPECT_EQ(std::string(five->begin(), five->end()), "hello");
    const auto count = p.read(buf, sizeof buf);
    ASSERT_EQ(count, 6u);
    EXPECT_EQ(std::string(buf, *count), " world");
}

TEST(Pipe, CopiesStreamsInBothDirections) {
    Pipe p(1 << 16);
    std::string big(10000, 'x');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    std::istringstream in(big);
    // From offset 100, the unlimited copy takes 9900 bytes. The 5000-byte copy then leaves 4900,
    // and both land after the "head:" already in the stream.
    in.seekg(100);
    EXPECT_EQ(p.copyFromStream(in, 0), big.size() - 100); // from the position to the end
    std::ostringstream out;
    out << "head:";
    EXPECT_EQ(p.copyToStream(out, 5000), 5000u);
    EXPECT_EQ(p.copyToStream(out, 0), big.size() - 100 - 5000);
    EXPECT_EQ(out.str(), "head:" + big.substr(100));
}

TEST(Pipe, WritingAfterCloseFailsAsAValue) {
    Pipe p;
    // A closed write end is reported as nullopt, not 0, so callers can tell a failure from a pipe
    // that took nothing.
    p.closeWriteHandle();
    EXPECT_EQ(p.write("x", 1), std::nullopt);
    std::istringstream in("abc");
    EXPECT_EQ(p.copyFromStream(in, 0), std::nullopt);
    EXPECT_EQ(p.available(), 0u) << "the read end still answers";
}

TEST(Pipe, NonBlockingWriteToAFullPipeTakesWhatFits) {
    Pipe p;
    // The 1048576-byte chunk does not fit, so the write returns a short count. A later write
    // returns 0, which is distinct from the nullopt of a closed end.
    p.setWriteNonBlocking(true);
    const std::string chunk(1 << 20, 'z');
    const size_t taken = p.write(chunk.data(), chunk.size()).value_or(0);
    EXPECT_GT(taken, 0u);
    EXPECT_LT(taken, chunk.size());
    EXPECT_EQ(p.write(chunk.data(), 10), 0u); // full: nothing, and no wait
    EXPECT_EQ(p.available(), taken);
}
