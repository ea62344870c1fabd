// The ID3 trim both MPEG audio and AAC use: the ID3v1 tag always goes, the ID3v2 tag by
// each format's rule (a frame sync behind it, or merely ending inside the data).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "decoders/BlockQueue.h"
#include "decoders/Id3Trim.h"

namespace lyra::test {
namespace {

// An ID3v2 header declaring `body` bytes (7-bit size bytes), then `after`, then padding.
std::vector<uint8_t> Tagged(uint32_t body, std::vector<uint8_t> after, size_t pad) {
  std::vector<uint8_t> b = {'I', 'D', '3', 4, 0, 0, static_cast<uint8_t>(body >> 21 & 0x7F),
                            static_cast<uint8_t>(body >> 14 & 0x7F), static_cast<uint8_t>(body >> 7 & 0x7F),
                            static_cast<uint8_t>(body & 0x7F)};
  b.resize(b.size() + body, 0x55);
  b.insert(b.end(), after.begin(), after.end());
  b.resize(b.size() + pad, 0x11);
  return b;
}

struct Case {
  const char* name;
  std::vector<uint8_t> bytes;
  Id3v2Skip rule;
  size_t skipped;  // bytes cut at the start
  size_t kept;     // bytes left
};

TEST(Id3Trim, EachRuleSkipsWhatItsFormatSkips) {
  std::vector<uint8_t> withV1 = Tagged(20, {0xFF, 0xFB}, 100);
  const size_t plain = withV1.size();
  withV1.resize(plain + 128, 0);
  std::memcpy(withV1.data() + plain, "TAG", 3);
  std::vector<uint8_t> badSize = Tagged(20, {0xFF, 0xFB}, 100);
  badSize[8] = 0x80;
  const std::vector<Case> cases = {
      {"sync behind the tag, frame rule", Tagged(20, {0xFF, 0xFB}, 100), Id3v2Skip::kBeforeFrameSync, 30, 102},
      {"sync behind the tag, data rule", Tagged(20, {0xFF, 0xFB}, 100), Id3v2Skip::kInsideData, 30, 102},
      {"no sync behind the tag, frame rule keeps it", Tagged(20, {0x12, 0x34}, 100), Id3v2Skip::kBeforeFrameSync,
       0, 132},
      {"no sync behind the tag, data rule skips it", Tagged(20, {0x12, 0x34}, 100), Id3v2Skip::kInsideData, 30, 102},
      {"too little room behind the sync", Tagged(20, {0xFF, 0xFB}, 20), Id3v2Skip::kBeforeFrameSync, 0, 52},
      {"a tag reaching the end, data rule keeps it", Tagged(200, {}, 0), Id3v2Skip::kInsideData, 0, 210},
      {"a size byte with its top bit set is no tag", badSize, Id3v2Skip::kInsideData, 0, 132},
      {"ID3v1 dropped, then ID3v2 skipped", withV1, Id3v2Skip::kBeforeFrameSync, 30, 102},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t* start = c.bytes.data();
    size_t size = c.bytes.size();
    TrimId3Tags(&start, &size, c.rule);
    EXPECT_EQ(static_cast<size_t>(start - c.bytes.data()), c.skipped);
    EXPECT_EQ(size, c.kept);
  }
}

TEST(Id3Trim, ReadsNothingBeyondTheSizeGiven) {
  // Ten bytes of header are not more than ten: nothing is looked at beyond them.
  const uint8_t b[10] = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
  const uint8_t* start = b;
  size_t size = sizeof b;
  TrimId3Tags(&start, &size, Id3v2Skip::kInsideData);
  EXPECT_EQ(start, b);
  EXPECT_EQ(size, sizeof b);
}

// Fed later the tag is consumed from the queue, across blocks, and what follows it is
// looked at again; a tag the queue does not yet hold whole, with more behind it, is refused.
TEST(Id3Trim, QueuedTagIsConsumedOnlyWhenTheQueueHoldsMoreThanIt) {
  struct FedCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool accepted;
    size_t consumed;   // bytes taken from the queue
    uint8_t firstAfter;  // the window's first byte afterwards
  };
  const std::vector<uint8_t> tagged = Tagged(40, {0xFF, 0xFB}, 20);  // 50 tag bytes, then 22
  const std::vector<uint8_t> tagOnly = Tagged(40, {}, 0);
  std::vector<uint8_t> plain(30, 0x22);
  const FedCase cases[] = {
      {"tag and data queued", tagged, true, 50, 0xFF},
      {"no tag: nothing consumed", plain, true, 0, 0x22},
      {"only the tag queued", tagOnly, false, 0, 'I'},
  };
  for (const FedCase& c : cases) {
    SCOPED_TRACE(c.name);
    BlockQueue queue(true);
    // In blocks of 7 bytes: the tag spans several.
    for (size_t at = 0; at < c.bytes.size(); at += 7)
      queue.Append(c.bytes.data() + at, static_cast<uint32_t>(std::min<size_t>(7, c.bytes.size() - at)));
    uint8_t window[16] = {};
    uint32_t n = queue.Peek(window, sizeof window);
    EXPECT_EQ(SkipQueuedId3v2(&queue, window, sizeof window, &n), c.accepted);
    EXPECT_EQ(queue.TotalBytes(), c.bytes.size() - c.consumed);
    EXPECT_EQ(n, std::min<size_t>(sizeof window, c.bytes.size() - c.consumed));
    EXPECT_EQ(window[0], c.firstAfter);
  }
}

}  // namespace
}  // namespace lyra::test
