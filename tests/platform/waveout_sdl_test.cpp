// SDL backend through SDL's dummy driver (real-time, silent) and its disk driver
// (writes what was played to a file), plus a machine without a usable driver.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/fixtures.h"
#include "platform/WaveOut.h"

namespace lyra {
namespace {
using test::MakeTempDir;
using test::ReadFileBytes;

using namespace std::chrono_literals;

// Collects notices; header notices are recorded by the header's user value.
struct Recorder {
  // Notices may arrive while the test thread is running, so the methods take m before reading
  // notices. One Recorder serves a whole test and is not emptied, so its counts add up over
  // several devices and resets.
  struct Notice {
    WaveOutMessage message;
    // Zero when the notice came without a header, as well as when the header's own user value is
    // zero; the message tells the two apart.
    uintptr_t user;
    // A copy taken at delivery, so a test can check what the flags were at that moment even after
    // the header has been unprepared or queued again.
    uint32_t flags;
  };
  std::mutex m;
  std::condition_variable cv;
  std::vector<Notice> notices;

  // The self argument is the Recorder address that the fixture's Open passes along with this
  // function. The header may be null, so both header fields fall back to 0.
  static void Proc(WaveOutDevice*, WaveOutMessage msg, void* self, WaveHeader* h) {
    auto* r = static_cast<Recorder*>(self);
    std::lock_guard<std::mutex> g(r->m);
    r->notices.push_back({msg, h ? h->user : 0, h ? h->flags.load() : 0});
    r->cv.notify_all();
  }
  size_t Count(WaveOutMessage msg) {
    std::lock_guard<std::mutex> g(m);
    size_t n = 0;
    for (auto& x : notices) n += x.message == msg;
    return n;
  }
  // Waits until at least n done notices have arrived since the Recorder was made, not since this
  // call: after four returned buffers, waiting for one more means passing 5. Returns false on
  // timeout. The predicate runs with m already held, so it counts by itself; calling Count there
  // would lock the same non-recursive mutex twice.
  bool WaitDone(size_t n, std::chrono::milliseconds t = 5000ms) {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, t, [&] {
      size_t k = 0;
      for (auto& x : notices) k += x.message == kWaveOutDone;
      return k >= n;
    });
  }
  std::vector<uintptr_t> DoneUsers() {
    std::lock_guard<std::mutex> g(m);
    std::vector<uintptr_t> v;
    for (auto& x : notices)
      if (x.message == kWaveOutDone) v.push_back(x.user);
    return v;
  }
  std::vector<WaveOutMessage> Messages() {
    std::lock_guard<std::mutex> g(m);
    std::vector<WaveOutMessage> v;
    for (auto& x : notices) v.push_back(x.message);
    return v;
  }
};

// The header points into bytes, so bytes must not be resized once the header is filled in. Tests
// hold these through unique_ptr, which keeps the header's address fixed while a vector of buffers
// grows.
struct Buffer {
  std::vector<uint8_t> bytes;
  WaveHeader header;
};

// frames of stereo 16-bit samples, never a zero sample (so silence is told apart).
std::unique_ptr<Buffer> MakeBuffer(size_t frames, uint32_t seed, uintptr_t user) {
  auto b = std::make_unique<Buffer>();
  b->bytes.resize(frames * 4);
  // Unsigned arithmetic wraps, so a given seed yields the same samples on each run, and different
  // seeds make swapped buffers visible in a byte comparison.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < frames * 2; ++i) {
    x = x * 1664525u + 1013904223u;
    int16_t s = static_cast<int16_t>(x >> 16);
    // Moves values near zero outward by 1000: 0 becomes 1000, 999 becomes 1999 and -1 becomes
    // -1001. Each sample then has a magnitude of at least 1000, which stays nonzero even after the
    // 20 % gain of the volume test.
    if (s > -1000 && s < 1000) s = static_cast<int16_t>(s < 0 ? s - 1000 : s + 1000);
    // Samples are stored low byte first whatever the host's byte order is.
    b->bytes[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(s) & 0xFF);
    b->bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
  }
  // An empty vector's data() may or may not be null; setting null here gives zero-length buffers
  // one defined form, the one HeaderRules expects Prepare to accept.
  b->header.data = b->bytes.empty() ? nullptr : b->bytes.data();
  b->header.bufferLength = static_cast<uint32_t>(b->bytes.size());
  b->header.user = user;
  return b;
}

// Write is not attempted when Prepare fails. A header that is already prepared may be passed
// again, since preparing twice succeeds.
bool Submit(WaveOutDevice& dev, Buffer& b) { return dev.Prepare(&b.header) && dev.Write(&b.header); }

// Each test starts with SDL's audio down, so the driver variable it sets is
// the one SDL reads.
class SdlWaveOut : public ::testing::Test {
 protected:
  void SetUp() override {
    // Devices of the test before are closed in the background.
    ASSERT_TRUE(WaitForWaveOutIdle(5000));
    // Must follow the idle wait: a device still closing in the background can keep SDL's audio up,
    // and SDL would then stay with the driver it had already chosen.
    ASSERT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    const char* d = std::getenv("SDL_AUDIODRIVER");
    // Copied into a string before UseDriver, because setenv may invalidate the pointer getenv
    // returned. An unset variable is kept as empty, which TearDown turns back into unset.
    savedDriver_ = d ? d : "";
    UseDriver("dummy");
  }
  void TearDown() override {
    if (savedDriver_.empty())
      unsetenv("SDL_AUDIODRIVER");
    else
      setenv("SDL_AUDIODRIVER", savedDriver_.c_str(), 1);
    unsetenv("SDL_DISKAUDIOFILE");
  }
  // Takes effect the next time SDL's audio is initialised; a running audio subsystem keeps its
  // driver.
  static void UseDriver(const char* name) { setenv("SDL_AUDIODRIVER", name, 1); }

  // Index -1 opens without naming a listed device. The device reports into rec_, which as a
  // fixture member outlives the devices that tests hold as locals.
  std::unique_ptr<WaveOutDevice> Open(WaveOutBackend& backend, uint32_t rate = 48000, int index = -1) {
    return backend.Open(index, MakeStereo16Format(rate), &Recorder::Proc, &rec_);
  }

  Recorder rec_;
  std::string savedDriver_;
};

TEST_F(SdlWaveOut, OpenAndCloseDeliverTheirNotices) {
  auto backend = CreateSdlWaveOutBackend();
  auto dev = Open(*backend);
  ASSERT_TRUE(dev);
  // Compared without waiting, so the open notice has to be delivered before Open returns.
  EXPECT_EQ(rec_.Messages(), std::vector<WaveOutMessage>{kWaveOutOpen});
  EXPECT_TRUE(dev->Close());
  EXPECT_TRUE(dev->Close());  // second close: nothing more
  EXPECT_EQ(rec_.Messages(), (std::vector<WaveOutMessage>{kWaveOutOpen, kWaveOutClose}));

  auto b = MakeBuffer(64, 1, 1);
  // A closed device object still prepares and unprepares headers, but refuses to write, pause or
  // reset.
  EXPECT_TRUE(dev->Prepare(&b->header));
  EXPECT_FALSE(dev->Write(&b->header));
  EXPECT_FALSE(dev->Pause());
  EXPECT_FALSE(dev->Reset());
  dev.reset();
  EXPECT_EQ(rec_.Count(kWaveOutClose), 1u);
}

TEST_F(SdlWaveOut, DestroyingAnOpenDeviceClosesIt) {
  auto backend = CreateSdlWaveOutBackend();
  auto dev = Open(*backend);
  ASSERT_TRUE(dev);
  // Pausing keeps the 10 ms buffer from playing out by itself, so its done notice has to come from
  // the destructor.
  ASSERT_TRUE(dev->Pause());
  auto b = MakeBuffer(480, 1, 7);
  ASSERT_TRUE(Submit(*dev, *b));
  dev.reset();
  EXPECT_EQ(rec_.DoneUsers(), std::vector<uintptr_t>{7});
  EXPECT_EQ(rec_.Messages().back(), kWaveOutClose);
}

TEST_F(SdlWaveOut, BuffersFinishInSubmissionOrder) {
  auto backend = CreateSdlWaveOutBackend();
  auto dev = Open(*backend);
  ASSERT_TRUE(dev);
  // Sizes below, at and across the 1024-frame callback, and an empty one.
  const size_t frames[] = {100, 1500, 0, 4, 3000, 1024, 1, 2400};
  std::vector<std::unique_ptr<Buffer>> bufs;
  std::vector<uintptr_t> want;
  for (size_t i = 0; i < std::size(frames); ++i) {
    // User values start at 100, so none can be mistaken for the 0 recorded for a missing header.
    bufs.push_back(MakeBuffer(frames[i], static_cast<uint32_t>(i), 100 + i));
    want.push_back(100 + i);
    ASSERT_TRUE(Submit(*dev, *bufs.back()));
  }
  ASSERT_TRUE(rec_.WaitDone(want.size()));
  EXPECT_EQ(rec_.DoneUsers(), want);
  for (auto& b : bufs) {
    // Finishing a buffer sets the done flag and clears the queue flag but leaves the header
    // prepared; it stays so until Unprepare is called.
    const uint32_t f = b->header.flags.load();
    EXPECT_TRUE(f & kWaveOutHeaderDone);
    EXPECT_TRUE(f & kWaveOutHeaderPrepared);
    EXPECT_FALSE(f & kWaveOutHeaderInQueue);
    EXPECT_TRUE(dev->Unprepare(&b->header));
    EXPECT_FALSE(b->header.flags.load() & kWaveOutHeaderPrepared);
  }
  // The done flag is set before its notice is delivered.
  for (auto& n : rec_.notices) {
    if (n.message == kWaveOutDone) {
      EXPECT_TRUE(n.flags & kWaveOutHeaderDone);
    }
  }
}

TEST_F(SdlWaveOut, PauseHoldsTheQueueAndRestartPlaysIt) {
  auto backend = CreateSdlWaveOutBackend();
  auto dev = Open(*backend);
  ASSERT_TRUE(dev);
  ASSERT_TRUE(dev->Pause());
  EXPECT_TRUE(dev->Pause());
  std::vector<std::unique_ptr<Buffer>> bufs;
  for (uintptr_t i = 0; i < 3; ++i) {
    bufs.push_back(MakeBuffer(240, static_cast<uint32_t>(i), i));
    // 240 frames at 48000 Hz last 5 ms.
    ASSERT_TRUE(Submit(*dev, *bufs.back()));
  }
  // Three 5 ms buffers would have finished several times over.
  std::this_thread::sleep_for(120ms);
  EXPECT_EQ(rec_.Count(kWaveOutDone), 0u);
  EXPECT_TRUE(bufs[0]->header.flags.load() & kWaveOutHeaderInQueue);
  EXPECT_FALSE(dev->Unprepare(&bufs[0]->header));  // still queued

  ASSERT_TRUE(dev->Restart());
  // Restarting a device that is already running succeeds and must not return the buffers a second
  // time.
  EXPECT_TRUE(dev->Restart());
  ASSERT_TRUE(rec_.WaitDone(3));
  EXPECT_EQ(rec_.DoneUsers(), (std::vector<uintptr_t>{0, 1, 2}));
}

TEST_F(SdlWaveOut, ResetReturnsEveryQueuedBufferBeforeItReturns) {
  auto backend = CreateSdlWaveOutBackend();
  auto dev = Open(*backend);
  ASSERT_TRUE(dev);
  std::vector<std::unique_ptr<Buffer>> bufs;
  for (uintptr_t i = 0; i < 4; ++i) {
    bufs.push_back(MakeBuffer(48000, static_cast<uint32_t>(i), i));  // 1 s each
    ASSERT_TRUE(Submit(*dev, *bufs.back()));
  }
  std::this_thread::sleep_for(30ms);  // let the first one start
  ASSERT_TRUE(dev->Reset());
  // Checked without a wait: the four seconds of queued audio cannot have played, so Reset itself
  // must deliver the notices, oldest first, before it returns.
  EXPECT_EQ(rec_.DoneUsers(), (std::vector<uintptr_t>{0, 1, 2, 3}));
  for (auto& b : bufs) EXPECT_TRUE(dev->Unprepare(&b->header));

  // The device goes on playing what is written after a reset, from its start.
  auto next = MakeBuffer(480, 9, 9);
  ASSERT_TRUE(Submit(*dev, *next));
  // Four notices came from the reset, so the fifth is this buffer's.
  ASSERT_TRUE(rec_.WaitDone(5));
  EXPECT_EQ(rec_.DoneUsers().back(), 9u);

  // Reset of a paused device returns the buffers and keeps it paused.
  ASSERT_TRUE(dev->Pause());
  auto a = MakeBuffer(480, 10, 10), b = MakeBuffer(480, 11, 11);
  ASSERT_TRUE(Submit(*dev, *a));
  ASSERT_TRUE(Submit(*dev, *b));
  ASSERT_TRUE(dev->Reset());
  // Seven is the four from the first reset, the one that played, and the two just returned.
  EXPECT_EQ(rec_.Count(kWaveOutDone), 7u);
  ASSERT_TRUE(dev->Unprepare(&a->header));
  // A returned header can be queued again. Its 10 ms of audio would finish well within the 60 ms
  // sleep if Reset had resumed the device, so a count still at 7 shows the pause was kept.
  ASSERT_TRUE(Submit(*dev, *a));
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(rec_.Count(kWaveOutDone), 7u);
  ASSERT_TRUE(dev->Restart());
  ASSERT_TRUE(rec_.WaitDone(8));
}

TEST_F(SdlWaveOut, CloseReturnsQueuedBuffersThenSendsClose) {
  auto backend = CreateSdlWaveOutBackend();
  auto dev = Open(*backend);
  ASSERT_TRUE(dev);
  auto a = MakeBuffer(48000, 1, 1), b = MakeBuffer(48000, 2, 2);
  ASSERT_TRUE(Submit(*dev, *a));
  ASSERT_TRUE(Submit(*dev, *b));
  // Both one-second buffers are still queued here, so Close has to return them itself, and the
  // close notice must be the last one sent.
  ASSERT_TRUE(dev->Close());
  EXPECT_EQ(rec_.Messages(),
            (std::vector<WaveOutMessage>{kWaveOutOpen, kWaveOutDone, kWaveOutDone, kWaveOutClose}));
  EXPECT_EQ(rec_.DoneUsers(), (std::vector<uintptr_t>{1, 2}));
  EXPECT_TRUE(dev->Unprepare(&a->header));
}

TEST_F(SdlWaveOut, HeaderRules) {
  auto backend = CreateSdlWaveOutBackend();
  auto dev = Open(*backend);
  ASSERT_TRUE(dev);
  // The device stays paused so that the header written below remains queued; two frames could
  // otherwise finish before the "already queued" checks run.
  ASSERT_TRUE(dev->Pause());

  WaveHeader never;
  EXPECT_TRUE(dev->Unprepare(&never)) << "unpreparing a header never prepared is harmless";
  EXPECT_FALSE(dev->Unprepare(nullptr));
  EXPECT_FALSE(dev->Prepare(nullptr));
  EXPECT_FALSE(dev->Write(nullptr));

  // A stereo 16-bit frame takes 4 bytes: 8 bytes make two frames, while 6 make one and a half and
  // are refused.
  uint8_t bytes[8] = {};
  struct Case {
    const char* what;
    uint8_t* data;
    uint32_t length;
    bool prepares;
  } cases[] = {
      {"null data with a length", nullptr, 8, false},
      {"length not whole frames", bytes, 6, false},
      {"whole frames", bytes, 8, true},
      {"empty", nullptr, 0, true},
  };
  for (const auto& c : cases) {
    WaveHeader h;
    h.data = c.data;
    h.bufferLength = c.length;
    EXPECT_EQ(dev->Prepare(&h), c.prepares) << c.what;
    // The prepared flag must agree with the return value, so a refused header is not left marked
    // as prepared.
    EXPECT_EQ((h.flags.load() & kWaveOutHeaderPrepared) != 0, c.prepares) << c.what;
  }

  WaveHeader h;
  h.data = bytes;
  h.bufferLength = 8;
  EXPECT_FALSE(dev->Write(&h)) << "not prepared";
  ASSERT_TRUE(dev->Prepare(&h));
  ASSERT_TRUE(dev->Prepare(&h)) << "preparing again is fine";
  ASSERT_TRUE(dev->Write(&h));
  EXPECT_FALSE(dev->Write(&h)) << "already queued";
  EXPECT_FALSE(dev->Unprepare(&h)) << "still queued";
  ASSERT_TRUE(dev->Reset());
  EXPECT_EQ(rec_.DoneUsers().size(), 1u) << "queued once, done once";
  EXPECT_TRUE(dev->Unprepare(&h));
}

TEST_F(SdlWaveOut, OpenRefusesWhatItCannotPlay) {
  auto backend = CreateSdlWaveOutBackend();
  // Starts from a valid format and spoils one field, so each refusal is due to that field alone.
  // For example, 44100 Hz stereo needs 176400 bytes per second, so a rate of 44100 bytes
  // contradicts the rest.
  auto fmt = [](auto change) {
    WaveFormat f = MakeStereo16Format(44100);
    change(f);
    return f;
  };
  const WaveFormat bad[] = {
      fmt([](WaveFormat& f) { f.channels = 1; }),
      fmt([](WaveFormat& f) { f.bitsPerSample = 8; }),
      fmt([](WaveFormat& f) { f.formatTag = 3; }),
      fmt([](WaveFormat& f) { f.blockAlign = 2; }),
      fmt([](WaveFormat& f) { f.avgBytesPerSec = 44100; }),
      fmt([](WaveFormat& f) { f.extraSize = 2; }),
      MakeStereo16Format(0),
  };
  for (const auto& f : bad) EXPECT_FALSE(backend->Open(-1, f, &Recorder::Proc, &rec_));
  // Listed devices run from 0 to count - 1, which makes count the first index past the end.
  const int count = backend->DeviceCount();
  EXPECT_FALSE(Open(*backend, 44100, count)) << "index past the last device";
  EXPECT_FALSE(Open(*backend, 44100, -2));
  EXPECT_FALSE(backend->Open(-1, MakeStereo16Format(44100), nullptr, nullptr));
  // Has to stand before the rate loop, whose successful opens add notices to the same recorder.
  EXPECT_TRUE(rec_.Messages().empty()) << "a failed open sends no notice";

  // Rates the device lacks are converted by SDL, not refused; each period is a power
  // of two of at most 100 ms (what the server holds, so what a stop or a pause still
  // plays), 4096 frames at the usual rates (few wake-ups, no dropouts on a busy machine).
  struct RateCase {
    uint32_t rate, period;
  };
  // The expected period is the largest power of two within a tenth of the rate: 11025 Hz allows
  // 1102 frames, giving 1024, and 44100 Hz allows 4410, giving 4096. At 768000 Hz that rule would
  // give 65536, but the period stops at 32768; SDL holds this count in 16 bits.
  for (const RateCase& c : {RateCase{4000, 256}, RateCase{8000, 512}, RateCase{11025, 1024},
                            RateCase{22050, 2048}, RateCase{44100, 4096}, RateCase{48000, 4096},
                            RateCase{96000, 8192}, RateCase{768000, 32768}}) {
    auto dev = Open(*backend, c.rate);
    ASSERT_TRUE(dev) << c.rate;
    EXPECT_EQ(dev->PeriodFrames(), c.period) << c.rate;
    // The 100 ms limit is cross-multiplied so that no division rounds it: at 44100 Hz, 4096 * 1000
    // = 4096000 against 4410000.
    EXPECT_LE(uint64_t{dev->PeriodFrames()} * 1000u, uint64_t{c.rate} * 100u) << c.rate;
  }
  // Below 4000 Hz one period would last too long to stop in bounded time.
  for (uint32_t rate : {1u, 20u, 3999u}) {
    EXPECT_FALSE(Open(*backend, rate)) << rate;
    // Read right after the failed open, so the text belongs to this rate and shows it was refused
    // for being too low rather than for another reason.
    EXPECT_NE(WaveOutProblem().find("below the 4000 Hz"), std::string::npos) << WaveOutProblem();
  }
}

TEST_F(SdlWaveOut, DevicesAreListedAndOpenByIndex) {
  auto backend = CreateSdlWaveOutBackend();
  const int count = backend->DeviceCount();
  ASSERT_GE(count, 1);
  for (int i = 0; i < count; ++i) {
    WaveOutCaps caps;
    ASSERT_TRUE(backend->DescribeDevice(i, &caps)) << i;
    EXPECT_FALSE(caps.name.empty());
    EXPECT_EQ(caps.channels, 2);
  }
  WaveOutCaps caps;
  EXPECT_FALSE(backend->DescribeDevice(count, &caps));
  // Index -1 can be opened and has a volume, but it has no description of its own.
  EXPECT_FALSE(backend->DescribeDevice(-1, &caps));
  EXPECT_FALSE(backend->DescribeDevice(0, nullptr));

  auto dev = Open(*backend, 44100, 0);
  ASSERT_TRUE(dev);
  auto b = MakeBuffer(441, 3, 3);
  ASSERT_TRUE(Submit(*dev, *b));
  EXPECT_TRUE(rec_.WaitDone(1));
}

TEST_F(SdlWaveOut, VolumeIsKeptPerDeviceIndex) {
  auto backend = CreateSdlWaveOutBackend();
  uint32_t v = 0;
  ASSERT_TRUE(backend->GetVolume(-1, &v));
  EXPECT_EQ(v, kWaveOutFullVolume);
  ASSERT_TRUE(backend->SetVolume(-1, 0x7FFF0000u));
  // Both settings are written before either is read back, so the test fails if -1 and 0 share one
  // stored value.
  ASSERT_TRUE(backend->SetVolume(0, 0x1234ABCDu));
  ASSERT_TRUE(backend->GetVolume(-1, &v));
  EXPECT_EQ(v, 0x7FFF0000u);
  ASSERT_TRUE(backend->GetVolume(0, &v));
  EXPECT_EQ(v, 0x1234ABCDu);
  {
    auto dev = Open(*backend);  // opening and closing keeps the setting
    ASSERT_TRUE(dev);
  }
  ASSERT_TRUE(backend->GetVolume(-1, &v));
  EXPECT_EQ(v, 0x7FFF0000u);

  const int count = backend->DeviceCount();
  EXPECT_FALSE(backend->SetVolume(count, 0));
  EXPECT_FALSE(backend->SetVolume(-2, 0));
  EXPECT_FALSE(backend->GetVolume(count, &v));
  EXPECT_FALSE(backend->GetVolume(-1, nullptr));
}

TEST_F(SdlWaveOut, BackendReleasesSdlAudioWhenGone) {
  {
    auto backend = CreateSdlWaveOutBackend();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "nothing is initialised before first use";
    auto dev = Open(*backend);
    ASSERT_TRUE(dev);
    // The open device must keep SDL's audio up on its own and still play a buffer to its end.
    backend.reset();  // a device may outlive its backend
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    auto b = MakeBuffer(480, 1, 1);
    ASSERT_TRUE(Submit(*dev, *b));
    EXPECT_TRUE(rec_.WaitDone(1));
  }
  // Leaving the scope destroyed the device, but closing finishes in the background, so SDL's audio
  // state is meaningful after this wait.
  EXPECT_TRUE(WaitForWaveOutIdle(5000));
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

TEST_F(SdlWaveOut, NoUsableDriverMeansNoDevice) {
  UseDriver("nonexistent");
  auto backend = CreateSdlWaveOutBackend();
  EXPECT_FALSE(Open(*backend));
  EXPECT_EQ(backend->DeviceCount(), 0);
  uint32_t v = 0;
  EXPECT_FALSE(backend->SetVolume(-1, 0));
  EXPECT_FALSE(backend->GetVolume(-1, &v));
  WaveOutCaps caps;
  EXPECT_FALSE(backend->DescribeDevice(0, &caps));
  EXPECT_TRUE(rec_.Messages().empty());
  EXPECT_TRUE(WaitForWaveOutIdle(5000));
  // The failed attempts must leave SDL's audio down; this also lets the driver name set below be
  // read on the next open.
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  EXPECT_FALSE(WaveOutProblem().empty()) << "what SDL said is kept";

  // A sound system that turns up later is found by the same backend.
  UseDriver("dummy");
  auto dev = Open(*backend);
  EXPECT_TRUE(dev);
}

// --- disk driver: what was played, byte for byte ---

class SdlDiskWaveOut : public SdlWaveOut {
 protected:
  void SetUp() override {
    // The base runs first because it saves the caller's driver setting and selects the dummy
    // driver; selecting the disk driver earlier would be overwritten, and the saved value would be
    // wrong.
    SdlWaveOut::SetUp();
    dir_ = MakeTempDir();
    file_ = (std::filesystem::path(dir_) / "played.raw").string();
    UseDriver("disk");
    setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form does not throw on a failed removal, so the base TearDown still restores
    // the environment.
    std::filesystem::remove_all(dir_, ec);
    SdlWaveOut::TearDown();
  }

  // Plays the buffers back to back (queued while paused, so no underrun can
  // come between them) and returns the bytes the driver wrote.
  std::vector<uint8_t> Play(WaveOutBackend& backend, std::vector<std::unique_ptr<Buffer>>& bufs,
                            uint32_t rate) {
    auto dev = Open(backend, rate);
    if (!dev) return {};
    dev->Pause();
    // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
    // that returns a value.
    for (auto& b : bufs) EXPECT_TRUE(Submit(*dev, *b));
    dev->Restart();
    EXPECT_TRUE(rec_.WaitDone(bufs.size()));
    dev->Close();
    return ReadFileBytes(file_);
  }

  // Strips the silence SDL wrote before and after; what is left must be ours.
  static std::vector<uint8_t> Played(const std::vector<uint8_t>& file, size_t expectedSize) {
    // Skips whole 4-byte frames of zeros, which relies on the test data having no zero sample.
    // With 8 zero bytes in front and 12 bytes expected, the result is bytes 8 to 19. Silence
    // between buffers is caught too: it pushes the last samples past the expected end, where the
    // nonzero check returns an empty result.
    size_t start = 0;
    while (start + 4 <= file.size() && std::memcmp(&file[start], "\0\0\0\0", 4) == 0) start += 4;
    if (start + expectedSize > file.size()) return {};
    for (size_t i = start + expectedSize; i < file.size(); ++i)
      if (file[i] != 0) return {};  // something after our data
    return {file.begin() + static_cast<std::ptrdiff_t>(start),
            file.begin() + static_cast<std::ptrdiff_t>(start + expectedSize)};
  }

  std::string dir_, file_;
};

TEST_F(SdlDiskWaveOut, BuffersPlayBackToBackExactly) {
  auto backend = CreateSdlWaveOutBackend();
  // 50 ms buffers at 44100 Hz (2205 frames, not a multiple of the callback)
  // and a short last one, as a stream's ring submits them.
  std::vector<std::unique_ptr<Buffer>> bufs;
  std::vector<uint8_t> want;
  for (uintptr_t i = 0; i < 5; ++i) {
    // Four buffers of 2205 frames and one of 777 give 9597 frames, or 38388 bytes, each buffer
    // with its own seed.
    bufs.push_back(MakeBuffer(i == 4 ? 777 : 2205, static_cast<uint32_t>(i + 1), i));
    want.insert(want.end(), bufs.back()->bytes.begin(), bufs.back()->bytes.end());
  }
  const auto file = Play(*backend, bufs, 44100);
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.size() % 4, 0u);
  // Compared inside EXPECT_TRUE so that a failure reports the file size instead of dumping both
  // byte vectors.
  EXPECT_TRUE(Played(file, want.size()) == want) << "file of " << file.size() << " bytes";
  EXPECT_EQ(rec_.DoneUsers(), (std::vector<uintptr_t>{0, 1, 2, 3, 4}));
}

TEST_F(SdlDiskWaveOut, DeviceVolumeIsAppliedAsGain) {
  auto backend = CreateSdlWaveOutBackend();
  const uint32_t left = 32767, right = 13107;  // 50 % and 20 %
  // The left level sits in the low 16 bits and the right in the high 16. It is set before Play
  // opens the device on the same index, -1.
  ASSERT_TRUE(backend->SetVolume(-1, right << 16 | left));
  std::vector<std::unique_ptr<Buffer>> bufs;
  bufs.push_back(MakeBuffer(3000, 42, 0));
  std::vector<uint8_t> want(bufs[0]->bytes.size());
  for (size_t i = 0; i < want.size(); i += 2) {
    const int32_t s = static_cast<int16_t>(bufs[0]->bytes[i] | bufs[0]->bytes[i + 1] << 8);
    // i / 2 is the sample number; even samples are left and odd ones right.
    const int32_t level = (i / 2) % 2 == 0 ? left : right;
    // Integer division drops the fraction toward zero: a sample of 1000 gives 499 on the left and
    // 200 on the right, and -1000 gives -499. The product stays below 2^31, so 32 bits are enough.
    const auto v = static_cast<uint16_t>(static_cast<int16_t>(s * level / 65535));
    want[i] = static_cast<uint8_t>(v & 0xFF);
    want[i + 1] = static_cast<uint8_t>(v >> 8);
  }
  const auto file = Play(*backend, bufs, 48000);
  EXPECT_TRUE(Played(file, want.size()) == want);
  // The buffer itself is left as the caller wrote it.
  EXPECT_NE(bufs[0]->bytes, want);
}

}  // namespace
}  // namespace lyra
