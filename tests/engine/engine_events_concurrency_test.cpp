// The event callback: each event once, in order, on the engine's notification thread,
// filtered by the mask; a callback that calls back into the engine (StopPlayback
// included) does not deadlock. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "extras_support.h"

namespace lyra::test {
namespace {

// Registers a callback that records every notice it gets, then plays, switches, repeats and stops
// streams and compares the recorded sequence with the expected one. Notices arrive on the engine's
// notification thread while the test thread waits for them, so the two share the Recorder through
// its mutex and atomics. Because delivery is asynchronous, a test waits for a notice to be
// recorded before it compares lists or goes on to a step whose order matters.
struct Note {
  uint32_t message, param1, param2;
  std::thread::id thread;
};

// The mutex guards notes; the flags and the result are atomic because the test thread and the
// callback both use them. The engine pointer is set before a callback is registered.
struct Recorder {
  std::mutex lock;
  std::vector<Note> notes;
  DEv3u* engine = nullptr;
  // -1 means that the callback has not stored a result yet, which differs from both 0 and 1.
  std::atomic<int> stopResult{-1};
  std::atomic<bool> stopOnStart{false};
  std::atomic<bool> unregisterOnFirst{false};

  // Hands out a copy so that callers can walk the notes without holding the lock while the
  // callback adds more.
  std::vector<Note> Copy() {
    std::lock_guard<std::mutex> g(lock);
    return notes;
  }
  bool Has(uint32_t message) {
    for (const Note& n : Copy())
      if (n.message == message) return true;
    return false;
  }
  static int Callback(VOdor* engine, void* user, uint32_t message, uint32_t p1, uint32_t p2) {
    auto* self = static_cast<Recorder*>(user);
    EXPECT_EQ(engine, self->engine);
    {
      // The lock covers only the push and is released before the calls into the engine below, so a
      // call that blocks there does not keep the test thread out of Copy.
      std::lock_guard<std::mutex> g(self->lock);
      self->notes.push_back(Note{message, p1, p2, std::this_thread::get_id()});
    }
    if (message == kEventStarted && self->stopOnStart.load()) {
      // Back into the engine from the notification thread.
      PlaybackStatus s;
      engine->QueryStatus(&s);
      PlayPosition p;
      engine->QueryPosition(&p);
      engine->SetSoftwareVolume(90, 90);
      self->stopResult.store(engine->StopPlayback());
    }
    // Here the callback removes itself while it is still running on the notification thread.
    if (self->unregisterOnFirst.load()) engine->SetEventCallback(nullptr, 0, nullptr);
    return 1;
  }
};

class EngineEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = MakeManualEngine(&control);
    ASSERT_TRUE(engine);
    rec.engine = engine.get();
  }
  std::shared_ptr<ManualWaveOutControl> control;
  EnginePtr engine;
  Recorder rec;
};

std::vector<uint32_t> Messages(const std::vector<Note>& notes) {
  std::vector<uint32_t> m;
  for (const Note& n : notes) m.push_back(n.message);
  return m;
}

TEST_F(EngineEvents, EachEventOnceInOrderFromTheNotificationThread) {
  ASSERT_EQ(1, engine->LoadFile(FixturePath("eng_partial_44k.wav").c_str(), 1000));
  // The second, queued file is what produces the switch notice between start and end.
  ASSERT_EQ(1, engine->QueueFile(FixturePath("ext_b.wav").c_str(), 1000));
  ASSERT_EQ(1, engine->SetEventCallback(&Recorder::Callback, kEventAll, &rec));
  const std::thread::id notifier = EngineProbe::EventThreadId(*engine);
  // A default-constructed id stands for no thread, so this shows that registering started one.
  EXPECT_NE(std::thread::id(), notifier);
  ASSERT_TRUE(PlayOut(engine.get(), control.get()));
  ASSERT_TRUE(WaitFor([&] { return rec.Has(kEventEnded); }));
  const auto notes = rec.Copy();
  EXPECT_EQ((std::vector<uint32_t>{kEventStarted, kEventStreamSwitched, kEventEnded}), Messages(notes));
  ASSERT_EQ(3u, notes.size());
  EXPECT_EQ(1u, notes[1].param1);  // the stream now heard
  EXPECT_EQ(0u, notes[1].param2);  // none left queued
  for (const Note& n : notes) {
    EXPECT_EQ(notifier, n.thread);
    EXPECT_NE(std::this_thread::get_id(), n.thread);
  }

  // A stop by the caller, and a range's repetitions.
  ASSERT_EQ(1, engine->LoadFile(FixturePath("eng_10s_44k.wav").c_str(), 1000));
  {
    // The callback is still registered, so clearing needs the lock as well.
    std::lock_guard<std::mutex> g(rec.lock);
    rec.notes.clear();
  }
  ASSERT_EQ(1, engine->StartPlayback());
  // Stopping only after the start notice has been recorded fixes the order of the two.
  ASSERT_TRUE(WaitFor([&] { return rec.Has(kEventStarted); }));
  ASSERT_EQ(1, engine->StopPlayback());
  ASSERT_TRUE(WaitFor([&] { return rec.Has(kEventStopped); }));
  PlayPosition from{}, to{};
  from.samples = 1000;
  to.samples = 3000;
  // The range from 1000 to 3000 is played twice, and each pass reports reaching its end. The
  // second parameter counts the passes left: 1 after the first, 0 after the second.
  ASSERT_EQ(1, engine->StartRangePlayback(kPosSamples, &from, kPosSamples, &to, 2, 0));
  control->StartAutoComplete();
  ASSERT_TRUE(WaitFor([&] { return rec.Has(kEventEnded); }));
  control->StopAutoComplete();
  const auto more = rec.Copy();
  EXPECT_EQ((std::vector<uint32_t>{kEventStarted, kEventStopped, kEventStarted, kEventPositionReached,
                                   kEventPositionReached, kEventEnded}),
            Messages(more));
  // A failed EXPECT does not end the test, so the size is checked again before the notes are
  // indexed.
  if (more.size() == 6) {
    EXPECT_EQ(3000u, more[3].param1);
    EXPECT_EQ(1u, more[3].param2);
    EXPECT_EQ(0u, more[4].param2);
  }
}

TEST_F(EngineEvents, TheMaskSelectsAndANullFunctionUnregisters) {
  ASSERT_EQ(1, engine->LoadFile(FixturePath("eng_partial_44k.wav").c_str(), 1000));
  ASSERT_EQ(1, engine->SetEventCallback(&Recorder::Callback, kEventEnded, &rec));
  ASSERT_TRUE(PlayOut(engine.get(), control.get()));
  ASSERT_TRUE(WaitFor([&] { return rec.Has(kEventEnded); }));
  // The start of this playback is missing from the list because the mask let only the end through.
  EXPECT_EQ(std::vector<uint32_t>{kEventEnded}, Messages(rec.Copy()));
  ASSERT_EQ(1, engine->SetEventCallback(nullptr, kEventAll, &rec));
  EXPECT_EQ(std::thread::id(), EngineProbe::EventThreadId(*engine));
  ASSERT_TRUE(PlayOut(engine.get(), control.get()));
  // The file played out once more, yet the count stays at the one note from before.
  EXPECT_EQ(1u, rec.Copy().size());
  // Unregistered from inside the callback: nothing after the first notice.
  rec.unregisterOnFirst.store(true);
  ASSERT_EQ(1, engine->SetEventCallback(&Recorder::Callback, kEventAll, &rec));
  ASSERT_TRUE(PlayOut(engine.get(), control.get()));
  // One note is left from the masked run, so the first notice of this run makes two.
  ASSERT_TRUE(WaitFor([&] { return rec.Copy().size() >= 2; }));
  // Gives a notice sent by mistake time to arrive before the exact count is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(2u, rec.Copy().size());
}

TEST_F(EngineEvents, ACallbackThatStopsThePlaybackDoesNotDeadlock) {
  ASSERT_EQ(1, engine->LoadFile(FixturePath("eng_10s_44k.wav").c_str(), 1000));
  rec.stopOnStart.store(true);
  ASSERT_EQ(1, engine->SetEventCallback(&Recorder::Callback, kEventAll, &rec));
  ASSERT_EQ(1, engine->StartPlayback());
  ASSERT_TRUE(WaitFor([&] { return rec.Has(kEventStopped); }, 10000));
  // The result is already stored: the callback writes it before returning, and the stop notice
  // comes later on the same thread.
  EXPECT_EQ(1, rec.stopResult.load());
  EXPECT_TRUE(Stopped(engine.get()));
  EXPECT_EQ((std::vector<uint32_t>{kEventStarted, kEventStopped}), Messages(rec.Copy()));
  // Again while another thread polls and a third stops too.
  std::atomic<bool> done{false};
  // The poller adds status and level queries from a third thread while the stops below compete.
  std::thread poller([&] {
    while (!done.load()) {
      PlaybackStatus s;
      engine->QueryStatus(&s);
      int l, r;
      engine->QueryOutputLevels(&l, &r);
    }
  });
  control->StartAutoComplete();
  for (int k = 0; k < 5; ++k) {
    rec.stopResult.store(-1);
    ASSERT_EQ(1, engine->StartPlayback());
    // stopOnStart is still set, so this stop and the one in the callback may come in either order.
    // The result is ignored, and only the stopped state is checked.
    engine->StopPlayback();
    ASSERT_TRUE(WaitFor([&] { return Stopped(engine.get()); }, 10000));
  }
  control->StopAutoComplete();
  done.store(true);
  poller.join();
  // Released with the callback registered: the notification thread goes first.
  engine.reset();
}

}  // namespace
}  // namespace lyra::test
