// The tag reader: the tags of the item playing are read on its own thread with an engine
// of its own, and asking never waits for a file.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "app/TagReader.h"
#include "common/fixtures.h"
#include "common/wait.h"
#include "engine/VOdor.h"
#include "platform/Text.h"
#include "tests/app/StubEngine.h"

namespace lyra::test {
namespace {

std::optional<TagReader::Tags> WaitForTags(TagReader& reader, const std::u16string& path) {
  std::optional<TagReader::Tags> tags;
  WaitFor([&] { return (tags = reader.Get(path)).has_value(); });
  return tags;
}

TEST(TagReader, ReadsEachFileOnceOffTheCallersThread) {
  TagReader reader(CreateEngine);
  const std::u16string ogg = Utf8ToUtf16(FixturePath("tag.ogg"));
  const std::u16string flac = Utf8ToUtf16(FixturePath("tag_full.flac"));
  auto tags = WaitForTags(reader, ogg);
  ASSERT_TRUE(tags);
  EXPECT_EQ(tags->title, u"Ogg Title");
  EXPECT_EQ(tags->artist, u"Ogg Artist");
  tags = WaitForTags(reader, flac);
  ASSERT_TRUE(tags);
  EXPECT_EQ(tags->title, u"Flac Title");
  EXPECT_EQ(tags->album, u"Flac Album");
  // A file without tags (or without a file) is known as empty, not asked for again and again.
  tags = WaitForTags(reader, Utf8ToUtf16(FixturePath("app_a.wav")));
  ASSERT_TRUE(tags);
  EXPECT_TRUE(tags->title.empty());
  tags = WaitForTags(reader, u"/no/such/file.mp3");
  ASSERT_TRUE(tags);
  EXPECT_TRUE(tags->artist.empty());
}

// An engine whose tag read waits until the test lets it go: a file on a hung network share.
class StuckEngine final : public StubEngine {
 public:
  int ReadFileTagsWide(const char16_t*, int, int, StreamTags* tags) override {
    std::unique_lock<std::mutex> l(m);
    ++reads;
    cv.notify_all();
    cv.wait(l, [] { return released; });
    *tags = StreamTags{};
    tags->titleWide = tags->artistWide = tags->albumWide = u"late";
    tags->yearWide = tags->commentWide = tags->genreWide = tags->trackWide = u"";
    return 1;
  }
  void ReleaseEngine() override { delete this; }
  static VOdor* Create() { return new StuckEngine; }
  static inline std::mutex m;
  static inline std::condition_variable cv;
  static inline bool released = false;
  static inline int reads = 0;
};

TEST(TagReader, AskingNeverWaitsForAReadUnderWay) {
  TagReader reader(StuckEngine::Create);
  EXPECT_FALSE(reader.Get(u"/share/a.mp3"));
  {
    std::unique_lock<std::mutex> l(StuckEngine::m);
    ASSERT_TRUE(StuckEngine::cv.wait_for(l, std::chrono::seconds(15), [] { return StuckEngine::reads == 1; }));
  }
  // The read hangs; every question is still answered at once.
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(reader.Get(u"/share/a.mp3"));
  EXPECT_FALSE(reader.Get(u"/share/b.mp3"));  // the newest question is the one read next
  {
    std::lock_guard<std::mutex> l(StuckEngine::m);
    StuckEngine::released = true;
  }
  StuckEngine::cv.notify_all();
  auto tags = WaitForTags(reader, u"/share/b.mp3");
  ASSERT_TRUE(tags);
  EXPECT_EQ(tags->title, u"late");
  EXPECT_EQ(StuckEngine::reads, 2);  // a.mp3 once, then b.mp3
}

}  // namespace
}  // namespace lyra::test
