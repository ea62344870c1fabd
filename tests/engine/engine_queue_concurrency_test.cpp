// Files queued while the playback thread runs, from a second thread, with a third
// polling the status: the device gets every stream once, in the order queued. The test
// drives the device: until both files are queued it completes only a few blocks of the
// 10 s first stream, so the stream can never end before the queue is complete (a
// device that ran on by itself raced the queueing on a loaded machine).
#include <gtest/gtest.h>

#include "extras_support.h"

namespace lyra::test {
namespace {

TEST(EngineQueueWhilePlaying, StreamsQueuedDuringPlaybackFollowInOrder) {
  std::shared_ptr<ManualWaveOutControl> control;
  EnginePtr engine = MakeManualEngine(&control);
  ASSERT_TRUE(engine);
  const std::string a = FixturePath("eng_10s_44k.wav"), b = FixturePath("ext_b.wav"),
                    c = FixturePath("eng_partial_44k.wav");
  ASSERT_EQ(1, engine->LoadFile(a.c_str(), 1000));
  ASSERT_EQ(1, engine->StartPlayback());
  ASSERT_TRUE(control->WaitForQueued(10, 5000));
  std::atomic<bool> done{false};
  std::thread poller([&] {
    while (!done.load()) {
      PlaybackStatus s;
      engine->QueryStatus(&s);
      PlayPosition p;
      engine->QueryPosition(&p);
      StreamProperties props;
      engine->QueryStreamProperties(&props);
    }
  });
  std::atomic<bool> queued{false};
  std::thread queuer([&] {
    EXPECT_EQ(1, engine->QueueFile(b.c_str(), 1000));
    queued.store(true);
  });
  // The playback thread decodes and hands out blocks while b is queued: a few blocks
  // complete now and then, far fewer than the 200 of the first stream.
  for (int i = 0; i < 20 && !queued.load(); ++i) {
    control->CompleteNext();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  queuer.join();
  for (int i = 0; i < 3; ++i) control->CompleteNext();
  EXPECT_EQ(1, engine->QueueFile(c.c_str(), 1000));
  EXPECT_EQ(2, Status(engine.get()).queuedStreams);
  EXPECT_TRUE(Status(engine.get()).playing);
  control->StartAutoComplete();
  ASSERT_TRUE(WaitFor([&] { return Stopped(engine.get()); }, 30000));
  control->StopAutoComplete();
  done.store(true);
  poller.join();
  auto expected = DecodeAll(a, 3);
  for (const std::string& f : {b, c}) {
    const auto more = DecodeAll(f, 3);
    expected.insert(expected.end(), more.begin(), more.end());
  }
  EXPECT_TRUE(SubmittedFrames(*control) == expected);
  EXPECT_EQ(2, Status(engine.get()).streamIndex);
}

}  // namespace
}  // namespace lyra::test
