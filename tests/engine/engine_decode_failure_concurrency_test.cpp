// A playback that the decoder's failure ends (a FLAC stream whose rate changes part way)
// reports the decoder's text once stopped, to a caller polling from another thread while
// it runs; the next run and the next stream report nothing of it. Run under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/flac_splice.h"
#include "engine_test_util.h"

namespace lyra::test {
namespace {

bool RunToTheEnd(VOdor* e, const std::string& out) {
  if (!e->SetOutputFile(out.c_str(), 3, 0) || !e->StartPlayback()) return false;
  for (int i = 0; i < 3000 && !Stopped(e); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!Stopped(e)) return false;
  e->StopPlayback();  // completes the file
  return true;
}

TEST(EngineDecodeFailure, TheDecodersTextIsReportedOnceStopped) {
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string spliced = dir + "/spliced.flac", out = dir + "/out.wav";
  ASSERT_TRUE(WriteFileBytes(spliced, SpliceFlac(ReadFileBytes(FixturePath("formats/part_44k_stereo.flac")),
                                                 ReadFileBytes(FixturePath("formats/part_22k_mono.flac")))));
  EnginePtr e = MakeEngine();
  ASSERT_TRUE(e);
  ASSERT_EQ(1, e->LoadFile(spliced.c_str(), kFormatAuto));
  // Another thread asks all along; the text it sees is either none or the decoder's.
  std::atomic<bool> done{false};
  std::atomic<int> odd{0};
  std::thread poller([&] {
    while (!done.load()) {
      PlaybackStatus s;
      e->QueryStatus(&s);
      const std::string t = e->LastErrorText();
      if (t != "No error." && t != "FLACDecoder: Unsupported sample rate.") odd.fetch_add(1);
    }
  });
  const bool stopped = RunToTheEnd(e.get(), out);
  done.store(true);
  poller.join();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(0, odd.load());
  Status(e.get());
  EXPECT_STREQ("FLACDecoder: Unsupported sample rate.", e->LastErrorText());
  // A new run of the same stream starts clean (and fails the same way again).
  const std::string again = dir + "/again.wav";
  ASSERT_EQ(1, e->SetOutputFile(again.c_str(), 3, 0));
  ASSERT_EQ(1, e->StartPlayback());
  EXPECT_STREQ("No error.", e->LastErrorText());
  for (int i = 0; i < 3000 && !Stopped(e.get()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(Stopped(e.get()));
  e->StopPlayback();
  Status(e.get());
  EXPECT_STREQ("FLACDecoder: Unsupported sample rate.", e->LastErrorText());
  // Another stream: nothing of the failure is left, and its end is a plain end.
  ASSERT_EQ(1, e->LoadFile(FixturePath("formats/part_44k_mono.flac").c_str(), kFormatAuto));
  Status(e.get());
  EXPECT_STREQ("No error.", e->LastErrorText());
  ASSERT_TRUE(RunToTheEnd(e.get(), dir + "/other.wav"));
  Status(e.get());
  EXPECT_STREQ("No error.", e->LastErrorText());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lyra::test
