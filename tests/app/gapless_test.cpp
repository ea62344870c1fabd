// Items of the same rate follow each other without a gap: the driver queues the next
// item before the one playing ends, and SDL's disk driver receives the items' decodes
// end to end, with the title moving on at each seam. An item with no audio between two
// good ones is passed over without an item of silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/DriverWindow.h"
#include "app/PlaybackDriver.h"
#include "common/fixtures.h"
#include "common/wait.h"
#include "decoders/BlockQueue.h"
#include "decoders/DecoderFactory.h"
#include "engine/VOdor.h"
#include "platform/Text.h"
#include "tests/app/PipeCapture.h"

namespace lyra::test {
namespace {

// Stands in for the user interface: it serves a fixed list of items and records what the driver
// reports. The driver thread calls the overrides while the test thread calls Stop, Marks and
// Titles, so the state they share is read and written under a lock.
class ListWindow : public DriverWindow {
 public:
  explicit ListWindow(std::vector<std::u16string> items) : items_(std::move(items)) {}
  int32_t ItemCount() override { return static_cast<int32_t>(items_.size()); }
  bool ItemText(int32_t i, std::u16string& text) override {
    if (i < 0 || i >= ItemCount()) return false;
    text = items_[static_cast<size_t>(i)];
    return true;
  }
  void SetTitle(const std::u16string& t) override {
    std::lock_guard<std::mutex> l(m_);
    titles_.push_back(t);
  }
  void ModifyTray(const TrayIconData&) override {}
  RasterWindow* SpectrumWindow() override { return nullptr; }
  // True means the whole time passed, false that a stop came. wait_for returns the predicate's
  // value, so a timeout yields false, negated to true; if stop_ is already set, it returns false
  // without waiting.
  bool Sleep(uint32_t ms) override {
    std::unique_lock<std::mutex> l(m_);
    return !cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return stop_; });
  }
  bool StopRequested() override {
    std::lock_guard<std::mutex> l(m_);
    return stop_;
  }
  // Uses its own lock, which Stop holds across StopPlayback, so the driver cannot replace or clear
  // the pointer during that call.
  void StoreEngine(VOdor* e) override {
    std::lock_guard<std::mutex> l(engineLock_);
    engine_ = e;
  }
  int32_t TakeRequestedIndex() override { return -1; }
  void ResetRequestedIndex() override {}
  void SetPlayingItem(int32_t index) override {
    std::lock_guard<std::mutex> l(m_);
    marks_.push_back(index);
  }

  // The flag is set before the engine is stopped, so a driver that comes out of playback because
  // of it already finds StopRequested true. m_ is released before engineLock_ is taken; the two
  // are never held together.
  void Stop() {
    {
      std::lock_guard<std::mutex> l(m_);
      stop_ = true;
    }
    cv_.notify_all();
    std::lock_guard<std::mutex> l(engineLock_);
    if (engine_) engine_->StopPlayback();
  }
  std::vector<int32_t> Marks() {
    std::lock_guard<std::mutex> l(m_);
    return marks_;
  }
  std::vector<std::u16string> Titles() {
    std::lock_guard<std::mutex> l(m_);
    return titles_;
  }

 private:
  std::vector<std::u16string> items_;
  // m_ guards stop_, marks_ and titles_; engineLock_ guards engine_ alone.
  std::mutex m_, engineLock_;
  std::condition_variable cv_;
  bool stop_ = false;
  VOdor* engine_ = nullptr;
  std::vector<int32_t> marks_;
  std::vector<std::u16string> titles_;
};

// Decodes a whole file without the driver, one 32-bit word per frame, as the reference for what
// was played. A failed setup gives an empty vector.
std::vector<uint32_t> DecodeFile(const std::string& path) {
  auto bytes = ReadFileBytes(path);
  BlockQueue q(false);
  q.Append(bytes.data(), static_cast<uint32_t>(bytes.size()));
  auto dec = CreateDecoder(kFormatWave);
  std::vector<uint32_t> out;
  if (!dec || !dec->Setup(0, 0, 0, 0) || !dec->AttachSource(&q, 0, 0, 0)) return out;
  dec->SeekSample(0);
  std::vector<uint32_t> buf(2205);
  for (;;) {
    DecodeRequest r{};
    r.buffer = buf.data();
    r.frameCount = 2205;
    if (dec->DecodeSamples(&r) != kDecodeData) break;
    // The count is read back from the request, so a short block adds just its own frames.
    out.insert(out.end(), buf.begin(), buf.begin() + r.frameCount);
  }
  dec->DetachSource();
  return out;
}

TEST(Gapless, ItemsOfOneRatePlayEndToEndAndTheTitleFollowsEachSeam) {
  const std::string a = FixturePath("app_gap1.wav"), b = FixturePath("app_gap2.wav");
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string out = dir + "/played.raw";
  // Both variables must be in place before the driver thread starts and opens the sound device.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
  ListWindow window({Utf8ToUtf16(a), Utf8ToUtf16(b)});
  std::thread driver([&] { PlaybackDriver(&window, CreateEngine); });
  // a, b, a heard: two seams, and a third item begun.
  const bool heard = WaitFor([&] { return window.Marks().size() >= 4; }, 20000);
  // Stop and join come before the check of heard: a failed ASSERT returns, and destroying a thread
  // still joinable would terminate the process.
  window.Stop();
  driver.join();
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_TRUE(heard);
  const auto marks = window.Marks();
  // The list of two wraps round, giving 0, 1, 0, 1. Later marks are ignored, since the driver may
  // have moved on before it stopped.
  EXPECT_EQ((std::vector<int32_t>{0, 1, 0, 1}), std::vector<int32_t>(marks.begin(), marks.begin() + 4));
  const auto titles = window.Titles();
  ASSERT_GE(titles.size(), 4u);
  EXPECT_NE(std::u16string::npos, titles[1].find(u"app_gap2.wav"));

  const auto da = DecodeFile(a), db = DecodeFile(b);
  ASSERT_GT(da.size(), 1000u);
  std::vector<uint32_t> expected;
  for (const auto* part : {&da, &db, &da}) expected.insert(expected.end(), part->begin(), part->end());
  const auto played = [&] {
    auto bytes = ReadFileBytes(out);
    // Whole frames only: 4003 bytes would give 1000 frames and leave 3 bytes out.
    std::vector<uint32_t> f(bytes.size() / 4);
    std::memcpy(f.data(), bytes.data(), f.size() * 4);
    return f;
  }();
  // The first item from its first sample on, then the next ones with nothing between.
  auto at = std::search(played.begin(), played.end(), da.begin(), da.begin() + 64);
  ASSERT_NE(played.end(), at) << "the first item is not in what was played (" << played.size()
                              << " frames played, first " << (played.empty() ? 0 : played[0]) << ")";
  // This form of std::equal has no end for its second range, so the length is checked first. A
  // single extra frame at a seam would shift all that follows and fail the comparison.
  ASSERT_GE(static_cast<size_t>(played.end() - at), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), at));
  std::filesystem::remove_all(dir);
}

// A download cut after its first 1,000 bytes (headers, no whole frame) between two good
// items of one rate: the driver passes over it when it queues the next item, so the third
// follows the first within the 300 ms rule (gapless, in fact) and the cut item is never
// shown as playing. The device writes into a pipe; its silence is what it was given while
// nothing played. Queued without the pass-over, the third item would open after a
// device's wind-down and start (about 300 ms); an item of silence would add seconds.
constexpr uint32_t kNoAudioSilenceBoundMs = 300;

TEST(Gapless, AnItemWithNoAudioIsPassedOverWithoutAnItemOfSilence) {
  const std::string a = FixturePath("app_gap1.wav"), b = FixturePath("app_gap2.wav");
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  auto head = ReadFileBytes(FixturePath("eng_tone.mp3"));
  ASSERT_GT(head.size(), 1000u);
  head.resize(1000);
  const std::string cut = dir + "/cut.mp3";
  ASSERT_TRUE(WriteFileBytes(cut, head));
  PipeCapture capture(dir + "/device.pipe");
  ASSERT_TRUE(capture.Ok());
  const auto framesA = WaveFrames(a), framesB = WaveFrames(b);
  ASSERT_GT(framesA.size(), 1000u);
  ASSERT_GT(framesB.size(), 1000u);
  auto leading = [](const std::vector<uint32_t>& f) {
    return static_cast<size_t>(std::find_if(f.begin(), f.end(), [](uint32_t x) { return x != 0; }) - f.begin());
  };
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (dir + "/device.pipe").c_str(), 1);
  ListWindow window({Utf8ToUtf16(a), Utf8ToUtf16(cut), Utf8ToUtf16(b)});
  std::thread driver([&] { PlaybackDriver(&window, CreateEngine); });
  size_t atA = std::string::npos, atB = std::string::npos;
  const bool heard = WaitFor(
      [&] {
        const auto played = capture.Frames();
        atA = FindItem(played, framesA, 0);
        atB = atA == std::string::npos ? atA : FindItem(played, framesB, atA + 1);
        return atB != std::string::npos;
      },
      20000);
  window.Stop();
  driver.join();
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_TRUE(heard) << capture.Frames().size() << " frames played";
  const auto marks = window.Marks();
  ASSERT_GE(marks.size(), 2u);
  EXPECT_EQ((std::vector<int32_t>{0, 2}), std::vector<int32_t>(marks.begin(), marks.begin() + 2));
  // From the end of the first item's sound to the start of the third's.
  const size_t endA = atA + framesA.size() - leading(framesA);
  ASSERT_GE(atB, endA);
  const size_t silence = atB - endA;
  EXPECT_LT(silence, 44100u * kNoAudioSilenceBoundMs / 1000) << silence << " frames of silence between the items";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lyra::test
