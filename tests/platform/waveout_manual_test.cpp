// The hand-driven backend that engine tests use in place of a sound device.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/WaveOutManual.h"

namespace lyra {
namespace {

// Logs every device notice with its buffer number and the thread that delivered it, under a mutex
// because notices may come from the automatic completion thread. The tests drive the device
// through its own calls and through the controller, then compare this log, the controller's
// counters and the header flags. Messages and DoneUsers return copies, so the comparison runs
// without the lock.
struct Recorder {
  struct Notice {
    WaveOutMessage message;
    uintptr_t user;
    std::thread::id thread;
  };
  std::mutex m;
  std::vector<Notice> notices;
  WaveOutDevice* device = nullptr;

  static void Proc(WaveOutDevice* dev, WaveOutMessage msg, void* self, WaveHeader* h) {
    auto* r = static_cast<Recorder*>(self);
    std::lock_guard<std::mutex> g(r->m);
    r->device = dev;
    // Open and close notices may carry no header and are then logged as user 0, the same number as
    // the first buffer; DoneUsers therefore filters by message.
    r->notices.push_back({msg, h ? h->user : 0, std::this_thread::get_id()});
  }
  std::vector<WaveOutMessage> Messages() {
    std::lock_guard<std::mutex> g(m);
    std::vector<WaveOutMessage> v;
    for (auto& n : notices) v.push_back(n.message);
    return v;
  }
  std::vector<uintptr_t> DoneUsers() {
    std::lock_guard<std::mutex> g(m);
    std::vector<uintptr_t> v;
    for (auto& n : notices)
      if (n.message == kWaveOutDone) v.push_back(n.user);
    return v;
  }
};

// One submission with its own storage, at 4 bytes a frame. The header points into bytes and the
// device keeps the header's address, so a Buffer must stay in place and alive until it is
// returned.
struct Buffer {
  std::vector<uint8_t> bytes;
  WaveHeader header;
  Buffer(size_t frames, uint8_t fill, uintptr_t user) : bytes(frames * 4, fill) {
    header.data = bytes.data();
    header.bufferLength = static_cast<uint32_t>(bytes.size());
    header.user = user;
  }
};

class ManualWaveOut : public ::testing::Test {
 protected:
  std::unique_ptr<WaveOutDevice> Open(int index = -1, uint32_t rate = 44100) {
    return backend_.Open(index, MakeStereo16Format(rate), &Recorder::Proc, &rec_);
  }
  // Buffer i gets number i, 10 + i frames and the fill byte i + 1, so size, content and order can
  // all be told apart. The unique_ptrs keep the header addresses fixed while the vector grows. In
  // the tests the result is declared after the device and so destroyed before it: whatever is
  // still queued has to be completed or returned by Reset or Close first.
  std::vector<std::unique_ptr<Buffer>> Queue(WaveOutDevice& dev, size_t n) {
    std::vector<std::unique_ptr<Buffer>> v;
    for (size_t i = 0; i < n; ++i) {
      v.push_back(std::make_unique<Buffer>(10 + i, static_cast<uint8_t>(i + 1), i));
      EXPECT_TRUE(dev.Prepare(&v.back()->header));
      EXPECT_TRUE(dev.Write(&v.back()->header));
    }
    return v;
  }

  ManualWaveOutBackend backend_;
  // Initialised from backend_, so it has to be declared after it.
  std::shared_ptr<ManualWaveOutControl> out_ = backend_.Controller();
  Recorder rec_;
};

TEST_F(ManualWaveOut, OpenAndCloseAreRecordedAndNotified) {
  auto dev = Open(0, 22050);
  ASSERT_TRUE(dev);
  EXPECT_TRUE(out_->IsOpen());
  EXPECT_EQ(out_->OpenCount(), 1u);
  EXPECT_EQ(out_->LastDeviceIndex(), 0);
  EXPECT_EQ(out_->LastFormat().samplesPerSec, 22050u);
  EXPECT_EQ(rec_.device, dev.get());
  EXPECT_FALSE(Open()) << "one device at a time";

  EXPECT_TRUE(dev->Close());
  // A second Close succeeds but has no effect: the count stays at 1 and only one close notice is
  // logged.
  EXPECT_TRUE(dev->Close());
  EXPECT_FALSE(out_->IsOpen());
  EXPECT_EQ(out_->CloseCount(), 1u);
  EXPECT_EQ(rec_.Messages(), (std::vector<WaveOutMessage>{kWaveOutOpen, kWaveOutClose}));

  dev.reset();
  auto again = Open();
  ASSERT_TRUE(again);
  EXPECT_EQ(out_->OpenCount(), 2u);
  again.reset();  // destruction closes
  // One explicit close plus this one; destroying the first, already closed device added nothing.
  EXPECT_EQ(out_->CloseCount(), 2u);
}

TEST_F(ManualWaveOut, OpenFailsWhenToldToOrForBadArguments) {
  out_->SetOpenFails(true);
  EXPECT_FALSE(Open());
  out_->SetOpenFails(false);
  EXPECT_FALSE(Open(1)) << "only one device by default";
  EXPECT_FALSE(Open(-2));
  WaveFormat mono = MakeStereo16Format(44100);
  mono.channels = 1;
  EXPECT_FALSE(backend_.Open(-1, mono, &Recorder::Proc, &rec_));
  // A refused open sends no notice and is not counted.
  EXPECT_TRUE(rec_.Messages().empty());
  EXPECT_EQ(out_->OpenCount(), 0u);
}

TEST_F(ManualWaveOut, NothingFinishesUntilTheTestSaysSo) {
  auto dev = Open();
  ASSERT_TRUE(dev);
  auto bufs = Queue(*dev, 3);
  EXPECT_EQ(out_->QueuedCount(), 3u);
  EXPECT_TRUE(rec_.DoneUsers().empty());

  ASSERT_TRUE(out_->CompleteNext());
  EXPECT_EQ(rec_.DoneUsers(), std::vector<uintptr_t>{0});
  // CompleteNext calls the callback on the caller's own thread, so the notice is already logged
  // when it returns.
  EXPECT_EQ(rec_.notices.back().thread, std::this_thread::get_id());
  EXPECT_TRUE(bufs[0]->header.flags.load() & kWaveOutHeaderDone);
  EXPECT_FALSE(bufs[0]->header.flags.load() & kWaveOutHeaderInQueue);
  EXPECT_TRUE(bufs[1]->header.flags.load() & kWaveOutHeaderInQueue);
  EXPECT_FALSE(dev->Unprepare(&bufs[1]->header)) << "still queued";
  EXPECT_TRUE(dev->Unprepare(&bufs[0]->header));

  EXPECT_EQ(out_->CompleteAll(), 2u);
  EXPECT_FALSE(out_->CompleteNext());
  EXPECT_EQ(rec_.DoneUsers(), (std::vector<uintptr_t>{0, 1, 2}));
  EXPECT_EQ(out_->CompletedCount(), 3u);
  EXPECT_EQ(out_->QueuedCount(), 0u);
}

TEST_F(ManualWaveOut, SubmittedKeepsTheBytesAsWritten) {
  auto dev = Open();
  ASSERT_TRUE(dev);
  auto bufs = Queue(*dev, 2);
  bufs[0]->bytes[0] = 0x7F;  // changed after the write: the copy is unchanged
  const auto sub = out_->Submitted();
  ASSERT_EQ(sub.size(), 2u);
  // 10 frames of 4 bytes filled with 1, then 11 frames filled with 2.
  EXPECT_EQ(sub[0], std::vector<uint8_t>(40, 1));
  EXPECT_EQ(sub[1], std::vector<uint8_t>(44, 2));
  // Forgets the recorded copies only; the buffers themselves stay queued.
  out_->ClearSubmitted();
  EXPECT_EQ(out_->SubmittedCount(), 0u);
  EXPECT_EQ(out_->QueuedCount(), 2u);
  dev->Close();  // returns the queued buffers while they still exist
}

TEST_F(ManualWaveOut, PausedDeviceFinishesNothingUntilRestart) {
  auto dev = Open();
  ASSERT_TRUE(dev);
  auto bufs = Queue(*dev, 2);
  ASSERT_TRUE(dev->Pause());
  EXPECT_TRUE(out_->IsPaused());
  // Two buffers are waiting, so the refusal comes from the pause and not from an empty queue.
  EXPECT_FALSE(out_->CompleteNext());
  EXPECT_EQ(out_->CompleteAll(), 0u);
  ASSERT_TRUE(dev->Restart());
  EXPECT_FALSE(out_->IsPaused());
  EXPECT_EQ(out_->CompleteAll(), 2u);
}

TEST_F(ManualWaveOut, ResetAndCloseReturnQueuedBuffersInOrder) {
  auto dev = Open();
  ASSERT_TRUE(dev);
  ASSERT_TRUE(dev->Pause());
  auto first = Queue(*dev, 3);
  ASSERT_TRUE(dev->Reset());  // even while paused
  EXPECT_EQ(rec_.DoneUsers(), (std::vector<uintptr_t>{0, 1, 2}));
  EXPECT_EQ(out_->ResetCount(), 1u);
  EXPECT_TRUE(out_->IsPaused()) << "reset keeps the pause";

  ASSERT_TRUE(dev->Restart());
  // Reset has taken these headers out of the queue, which is what lets Unprepare succeed.
  for (auto& b : first) ASSERT_TRUE(dev->Unprepare(&b->header));
  auto second = Queue(*dev, 2);
  ASSERT_TRUE(dev->Close());
  EXPECT_EQ(rec_.Messages(),
            (std::vector<WaveOutMessage>{kWaveOutOpen, kWaveOutDone, kWaveOutDone, kWaveOutDone,
                                         kWaveOutDone, kWaveOutDone, kWaveOutClose}));
  // Numbering starts again at 0 in the second Queue call. Close returns those two buffers before
  // it sends the close notice.
  EXPECT_EQ(rec_.DoneUsers(), (std::vector<uintptr_t>{0, 1, 2, 0, 1}));
  EXPECT_FALSE(dev->Write(&second[0]->header));
  EXPECT_FALSE(dev->Reset());
  EXPECT_FALSE(dev->Pause());
}

TEST_F(ManualWaveOut, FailureSwitches) {
  auto dev = Open();
  ASSERT_TRUE(dev);
  Buffer b(4, 1, 0);
  out_->SetPrepareFails(true);
  EXPECT_FALSE(dev->Prepare(&b.header));
  out_->SetPrepareFails(false);
  // The same header is used again: a failed Prepare must not leave it unusable, and neither must
  // the failed Write below.
  ASSERT_TRUE(dev->Prepare(&b.header));
  out_->SetWriteFails(true);
  EXPECT_FALSE(dev->Write(&b.header));
  EXPECT_EQ(out_->SubmittedCount(), 0u);
  out_->SetWriteFails(false);
  EXPECT_TRUE(dev->Write(&b.header));
  // This one switch makes both Pause and Restart fail, and the paused state stays as it was.
  out_->SetPauseFails(true);
  EXPECT_FALSE(dev->Pause());
  EXPECT_FALSE(dev->Restart());
  EXPECT_FALSE(out_->IsPaused());
  out_->SetVolumeFails(true);
  uint32_t v = 0;
  EXPECT_FALSE(backend_.SetVolume(-1, 0));
  EXPECT_FALSE(backend_.GetVolume(-1, &v));
  // b is still queued and is destroyed before dev, so it has to be returned here.
  dev->Close();
}

TEST_F(ManualWaveOut, VolumeAndDeviceList) {
  uint32_t v = 0;
  ASSERT_TRUE(backend_.GetVolume(-1, &v));
  EXPECT_EQ(v, kWaveOutFullVolume);
  ASSERT_TRUE(backend_.SetVolume(-1, 0xFFFF7FFFu));
  EXPECT_EQ(out_->Volume(-1), 0xFFFF7FFFu);
  // Index -1 keeps a volume of its own; setting it leaves device 0 alone.
  EXPECT_EQ(out_->Volume(0), kWaveOutFullVolume);
  // Index 1 is refused while the list holds one device, and accepted below once there are two.
  EXPECT_FALSE(backend_.SetVolume(1, 0));

  out_->SetDevices({"Speakers", "Headphones"});
  EXPECT_EQ(backend_.DeviceCount(), 2);
  WaveOutCaps caps;
  ASSERT_TRUE(backend_.DescribeDevice(1, &caps));
  EXPECT_EQ(caps.name, "Headphones");
  EXPECT_FALSE(backend_.DescribeDevice(2, &caps));
  ASSERT_TRUE(backend_.SetVolume(1, 5));
  ASSERT_TRUE(backend_.GetVolume(1, &v));
  EXPECT_EQ(v, 5u);

  out_->SetDevices({});
  EXPECT_EQ(backend_.DeviceCount(), 0);
  EXPECT_FALSE(Open(0));
}

TEST_F(ManualWaveOut, WaitsSeeWritesFromOtherThreads) {
  auto dev = Open();
  ASSERT_TRUE(dev);
  // Nothing is queued, so the wait runs out after its 10 ms and reports false.
  EXPECT_FALSE(out_->WaitForQueued(1, 10));
  std::vector<std::unique_ptr<Buffer>> bufs;
  std::thread writer([&] { bufs = Queue(*dev, 4); });
  EXPECT_TRUE(out_->WaitForQueued(4, 5000));
  EXPECT_TRUE(out_->WaitForSubmitted(4, 5000));
  // The wait can end at the fourth Write, before Queue's result has been assigned to bufs; the
  // join makes bufs complete.
  writer.join();
  // The count is already reached, so even a zero timeout succeeds.
  EXPECT_TRUE(out_->WaitForOpenCount(1, 0));
  EXPECT_FALSE(out_->WaitForCloseCount(1, 10));
  std::thread closer([&] { dev->Close(); });
  EXPECT_TRUE(out_->WaitForCloseCount(1, 5000));
  closer.join();
}

TEST_F(ManualWaveOut, AutoCompleteFinishesEverythingButHonoursPause) {
  auto dev = Open();
  ASSERT_TRUE(dev);
  out_->StartAutoComplete();
  auto bufs = Queue(*dev, 5);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls with a deadline, so a completion that never comes fails the check below instead of
  // hanging the test.
  while (out_->CompletedCount() < 5 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(rec_.DoneUsers(), (std::vector<uintptr_t>{0, 1, 2, 3, 4}));
  EXPECT_NE(rec_.notices.back().thread, std::this_thread::get_id());

  ASSERT_TRUE(dev->Pause());
  for (auto& b : bufs) ASSERT_TRUE(dev->Unprepare(&b->header));
  ASSERT_TRUE(dev->Prepare(&bufs[0]->header));
  ASSERT_TRUE(dev->Write(&bufs[0]->header));
  // Gives the completion thread time to take the buffer if it ignored the pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(out_->QueuedCount(), 1u);
  // Has to come before Restart, or the completion thread could finish the buffer as soon as the
  // pause ends.
  out_->StopAutoComplete();
  ASSERT_TRUE(dev->Restart());
  EXPECT_EQ(out_->QueuedCount(), 1u) << "stopped: nothing finishes by itself";
  EXPECT_TRUE(out_->CompleteNext());
}

}  // namespace
}  // namespace lyra
