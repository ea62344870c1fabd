// Storing blocks in the output stage and pulling frames out of it in any amounts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "chain_fixture.h"

namespace lyra::test {
namespace {

constexpr uint32_t kUntouched = 0xDEADBEEFu;

SampleBlock Request(std::vector<int16_t>& dst, uint32_t frames) {
  return SampleBlock{dst.data(), frames, kUntouched, kUntouched, kUntouched, 77, 99};
}

struct SplitCase {
  const char* name;
  uint32_t frames, start, end;  // the queued block
  uint32_t pull;                // frames asked for first
  uint32_t split;               // expected end of the first pull / start of the rest
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class PullSplit : public ::testing::TestWithParam<SplitCase> {};

// A pull smaller than the block takes exactly what was asked; the rest stays queued with
// its start moved in proportion, and the next pull begins with that remainder.
TEST_P(PullSplit, TakesRoomAndKeepsRemainderWithProportionalPosition) {
  const SplitCase c = GetParam();
  WOutputProcessor out;
  auto src = CountingFrames(c.frames);
  SampleBlock block = MakeBlock(src, c.start, c.end, 5);
  ASSERT_EQ(out.PushData(&block), 1);

  std::vector<int16_t> dst(size_t{c.frames} * 2, -1);
  SampleBlock req = Request(dst, c.pull);
  ASSERT_EQ(out.PullData(&req), c.pull);
  EXPECT_EQ(req.startPosition, c.start);
  EXPECT_EQ(req.endPosition, c.split);
  // Only data/frames are read, only the positions written.
  EXPECT_EQ(req.frames, c.pull);
  EXPECT_EQ(req.frameBytes, kUntouched);
  EXPECT_EQ(req.reserved, 77);
  EXPECT_EQ(req.streamIndex, 99);
  EXPECT_EQ(dst[size_t{c.pull} * 2], -1) << "wrote past the frames asked for";
  EXPECT_EQ(out.QueuedFrames(), c.frames - c.pull);

  SampleBlock rest = Request(dst, c.frames);
  rest.data = dst.data() + size_t{c.pull} * 2;
  ASSERT_EQ(out.PullData(&rest), c.frames - c.pull);
  EXPECT_EQ(rest.startPosition, c.split);
  EXPECT_EQ(rest.endPosition, c.end);
  EXPECT_EQ(dst, src);
  EXPECT_EQ(out.QueuedBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PullSplit,
    ::testing::Values(
        SplitCase{"forward", 2205, 44100, 46305, 1000, 45100},
        SplitCase{"forward_truncates", 3, 0, 10, 1, 3},  // 10 * 1 / 3
        SplitCase{"backward", 2205, 46305, 44100, 1000, 45305},
        SplitCase{"backward_truncates", 3, 10, 0, 2, 4},  // 10 - 10 * 2 / 3
        SplitCase{"one_frame_left", 4410, 0, 4410, 4409, 4409},
        // Positions spanning more than the frames (a block from a rate change); the
        // product passes 32 bits and must still split at the true proportion.
        SplitCase{"wide_span", 100000, 0, 200000, 50000, 100000},
        SplitCase{"wide_span_backward", 100000, 4000000000u, 3999800000u, 25000, 3999950000u}),
    [](const auto& info) { return std::string(info.param.name); });

// A pull spanning several blocks: the first block's start, the end where the copy stopped.
TEST(OutputQueue, PullSpanningBlocksReportsFirstStartAndStopPosition) {
  WOutputProcessor out;
  auto a = CountingFrames(100, 0), b = CountingFrames(50, 1000), c = CountingFrames(80, 2000);
  SampleBlock ba = MakeBlock(a, 0, 100), bb = MakeBlock(b, 100, 150), bc = MakeBlock(c, 150, 230);
  ASSERT_EQ(out.PushData(&ba), 1);
  ASSERT_EQ(out.PushData(&bb), 1);
  ASSERT_EQ(out.PushData(&bc), 1);

  std::vector<int16_t> dst(230 * 2, -1);
  SampleBlock req = Request(dst, 190);
  ASSERT_EQ(out.PullData(&req), 190u);
  EXPECT_EQ(req.startPosition, 0u);
  EXPECT_EQ(req.endPosition, 190u);  // 40 of the third block's 80
  EXPECT_EQ(out.QueuedBlocks(), 1);
  EXPECT_EQ(out.QueuedFrames(), 40);
  EXPECT_EQ(0, std::memcmp(dst.data(), a.data(), 100 * 4));
  EXPECT_EQ(0, std::memcmp(dst.data() + 200, b.data(), 50 * 4));
  EXPECT_EQ(0, std::memcmp(dst.data() + 300, c.data(), 40 * 4));

  // Asking for more than is queued returns what there is and ends at the last block's end.
  SampleBlock tail = Request(dst, 1000);
  tail.data = dst.data() + 190 * 2;
  ASSERT_EQ(out.PullData(&tail), 40u);
  EXPECT_EQ(tail.startPosition, 190u);
  EXPECT_EQ(tail.endPosition, 230u);
  EXPECT_EQ(0, std::memcmp(dst.data() + 380, c.data() + 80, 40 * 4));
  EXPECT_EQ(out.QueuedFrames(), 0);
}

// A block stored with its own frameBytes is copied with that size, not the caller's.
TEST(OutputQueue, EachBlockCopiesWithItsOwnFrameSize) {
  WOutputProcessor out;
  std::vector<uint8_t> mono8 = {1, 2, 3, 4, 5, 6};
  SampleBlock b{mono8.data(), 6, 0, 6, 1, 0, 0};
  ASSERT_EQ(out.PushData(&b), 1);
  std::vector<uint8_t> dst(8, 0xEE);
  SampleBlock req{dst.data(), 4, 0, 0, 4, 0, 0};
  ASSERT_EQ(out.PullData(&req), 4u);
  EXPECT_EQ(dst, (std::vector<uint8_t>{1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE}));
}

// Nothing to give: 0 frames and the request left exactly as it was.
TEST(OutputQueue, EmptyQueueNullOrZeroRequestLeavesRequestUntouched) {
  WOutputProcessor out;
  std::vector<int16_t> dst(8, -1);
  SampleBlock req = Request(dst, 4);
  EXPECT_EQ(out.PullData(&req), 0u);
  EXPECT_EQ(req.startPosition, kUntouched);
  EXPECT_EQ(req.endPosition, kUntouched);
  EXPECT_EQ(out.PullData(nullptr), 0u);

  auto src = CountingFrames(4);
  SampleBlock b = MakeBlock(src, 0, 4);
  ASSERT_EQ(out.PushData(&b), 1);
  SampleBlock none = Request(dst, 0);
  EXPECT_EQ(out.PullData(&none), 0u);
  EXPECT_EQ(none.startPosition, kUntouched);
  EXPECT_EQ(out.QueuedFrames(), 4);
  EXPECT_EQ(dst, std::vector<int16_t>(8, -1));
}

// The queue keeps its own copy: the producer may reuse its buffer at once.
TEST(OutputQueue, StoresCopyIndependentOfProducerBuffer) {
  WOutputProcessor out;
  auto src = CountingFrames(16);
  const auto expected = src;
  SampleBlock b = MakeBlock(src, 0, 16);
  ASSERT_EQ(out.PushData(&b), 1);
  std::fill(src.begin(), src.end(), int16_t{0});
  std::vector<int16_t> dst(32, -1);
  SampleBlock req = Request(dst, 16);
  ASSERT_EQ(out.PullData(&req), 16u);
  EXPECT_EQ(dst, expected);
}

// A zero-frame block is reported as a failure, is never pulled as audio and does not
// interrupt the blocks around it.
TEST(OutputQueue, ZeroFrameBlockFailsAndIsSkipped) {
  WOutputProcessor out;
  auto a = CountingFrames(10, 0), b = CountingFrames(10, 500);
  std::vector<int16_t> nothing;
  SampleBlock ba = MakeBlock(a, 0, 10), bz{nothing.data(), 0, 10, 10, 4, 0, 0}, bb = MakeBlock(b, 10, 20);
  EXPECT_EQ(out.PushData(&ba), 1);
  EXPECT_EQ(out.PushData(&bz), 0);
  EXPECT_STREQ(out.ErrorText(), "WOutputProcessor::PushData->Can't add data to queue.");
  EXPECT_EQ(out.PushData(&bb), 1);
  EXPECT_EQ(out.QueuedFrames(), 20);

  std::vector<int16_t> dst(40, -1);
  SampleBlock req = Request(dst, 20);
  ASSERT_EQ(out.PullData(&req), 20u);
  EXPECT_EQ(req.startPosition, 0u);
  EXPECT_EQ(req.endPosition, 20u);
  EXPECT_EQ(0, std::memcmp(dst.data() + 20, b.data(), 40));
  EXPECT_EQ(out.QueuedBlocks(), 0);

  // Alone in the queue it yields nothing and is dropped.
  EXPECT_EQ(out.PushData(&bz), 0);
  SampleBlock again = Request(dst, 5);
  EXPECT_EQ(out.PullData(&again), 0u);
  EXPECT_EQ(again.startPosition, kUntouched);
  EXPECT_EQ(out.QueuedBlocks(), 0);
}

TEST(OutputQueue, BlockWithoutSamplesIsRefused) {
  WOutputProcessor out;
  EXPECT_EQ(out.PushData(nullptr), 0);
  EXPECT_STREQ(out.ErrorText(), "WOutputProcessor::PushData->Can't add data to queue.");
  SampleBlock noSamples{nullptr, 10, 0, 10, 4, 0, 0};
  EXPECT_EQ(out.PushData(&noSamples), 0);
  EXPECT_EQ(out.QueuedBlocks(), 0);
}

TEST(OutputQueue, ClearFreesEverythingAndQueueStaysUsable) {
  WOutputProcessor out;
  auto a = CountingFrames(300);
  SampleBlock ba = MakeBlock(a, 0, 300);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(out.PushData(&ba), 1);
  std::vector<int16_t> dst(600);
  SampleBlock part = Request(dst, 100);
  ASSERT_EQ(out.PullData(&part), 100u);
  EXPECT_EQ(out.Clear(0), 1);
  EXPECT_EQ(out.QueuedBlocks(), 0);
  EXPECT_EQ(out.QueuedFrames(), 0);
  SampleBlock req = Request(dst, 300);
  EXPECT_EQ(out.PullData(&req), 0u);

  ASSERT_EQ(out.PushData(&ba), 1);
  ASSERT_EQ(out.PullData(&req), 300u);
  EXPECT_EQ(dst, a);
}

}  // namespace
}  // namespace lyra::test
