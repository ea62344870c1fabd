// The playback driver against a recorded window and the real engine on SDL's dummy
// driver. Sleeps are recorded at their requested length and taken at a tenth of it, so
// the poll runs faster than in the program while the audio plays in real time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "app/DriverWindow.h"
#include "app/PlaybackDriver.h"
#include "common/fixtures.h"
#include "common/wait.h"
#include "engine/VOdor.h"
#include "platform/Raster.h"
#include "platform/Text.h"

namespace lyra::test {
namespace {

namespace fs = std::filesystem;

struct Event {
  std::string kind;  // title, tray, paint, sleep, count, engine+, engine-
  // The title or the tray tip; empty for the other kinds.
  std::u16string text;
  // The tray icon's id, the requested sleep in milliseconds or the item count; 0 for the other
  // kinds.
  int value = 0;
};

// Sits between two threads: the test changes the list and gives commands while the driver calls
// the DriverWindow side, and both meet in the event log. Three locks divide the state: m_ for
// list, log and hook, engineLock_ for the engine pointer, stopLock_ for the stop flag. The
// window's own methods release one before taking another, which keeps them free of lock order
// problems.
class RecordingWindow : public DriverWindow {
 public:
  RecordingWindow() : spectrum_(*this) {}
  // Joins the driver before any member is destroyed; destroying a thread that is still joinable
  // would end the process.
  ~RecordingWindow() override { Stop(); }

  // --- test side
  void SetItems(std::vector<std::u16string> items) {
    std::lock_guard<std::mutex> l(m_);
    items_ = std::move(items);
  }
  // -1 means no request.
  void Request(int32_t index) { requested_.store(index); }
  int32_t Requested() const { return requested_.load(); }
  void OnItemRead(std::function<void(int32_t)> f) {
    std::lock_guard<std::mutex> l(m_);
    onRead_ = std::move(f);
  }
  // Runs f on the engine under the engine lock, as a user command does.
  bool WithEngine(const std::function<void(VOdor&)>& f) {
    std::lock_guard<std::mutex> l(engineLock_);
    // No engine is stored before the driver has made one or after it has let it go.
    if (!engine_) return false;
    // StoreEngine takes the same lock, so the driver cannot withdraw the pointer while f is using
    // it. f must not call WithEngine or Status, which would lock again.
    f(*engine_);
    return true;
  }
  PlaybackStatus Status() {
    // Stays all zero when there is no engine, so playing then reads 0.
    PlaybackStatus s{};
    WithEngine([&](VOdor& e) { e.QueryStatus(&s); });
    return s;
  }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> l(m_);
    // Returns a copy, so a test can walk it while the driver goes on logging.
    return events_;
  }
  size_t CountOf(const std::string& kind) {
    std::lock_guard<std::mutex> l(m_);
    size_t n = 0;
    for (auto& e : events_) n += e.kind == kind;
    return n;
  }
  std::vector<std::u16string> Titles() {
    std::vector<std::u16string> out;
    for (auto& e : Events())
      if (e.kind == "title") out.push_back(e.text);
    return out;
  }
  void Start(EngineFactory factory = CreateEngine) {
    // Call once per window unless Stop came in between: assigning over a running std::thread ends
    // the process.
    thread_ = std::thread([this, factory] { PlaybackDriver(this, factory); });
  }
  // The flag is set first, then a sleeping driver is woken, then the playback is stopped, so a
  // driver that notices either one already finds stop_ true. A second call, such as the
  // destructor's after a test's own, finds nothing left to join.
  void Stop() {
    {
      std::lock_guard<std::mutex> l(stopLock_);
      // Set under the lock, so a Sleep that has just tested the flag and is about to wait cannot
      // miss the wake-up.
      stop_ = true;
    }
    stopCv_.notify_all();
    WithEngine([](VOdor& e) { e.StopPlayback(); });
    if (thread_.joinable()) thread_.join();
  }

  // --- DriverWindow
  int32_t ItemCount() override {
    std::lock_guard<std::mutex> l(m_);
    // Written directly and not through Log, which would lock m_ a second time. Under one lock the
    // logged count is also the count returned.
    events_.push_back({"count", {}, static_cast<int>(items_.size())});
    return static_cast<int32_t>(items_.size());
  }
  bool ItemText(int32_t index, std::u16string& text) override {
    std::function<void(int32_t)> hook;
    {
      std::lock_guard<std::mutex> l(m_);
      // A bad index leaves text untouched and does not run the hook.
      if (index < 0 || static_cast<size_t>(index) >= items_.size()) return false;
      text = items_[static_cast<size_t>(index)];
      hook = onRead_;
    }
    // Called on the driver's thread after m_ is released, so the hook may use the window's other
    // methods. The text was read before, so a list changed by the hook does not affect this read.
    if (hook) hook(index);
    return true;
  }
  void SetTitle(const std::u16string& t) override { Log({"title", t}); }
  void ModifyTray(const TrayIconData& r) override { Log({"tray", r.tip, static_cast<int>(r.id)}); }
  RasterWindow* SpectrumWindow() override { return &spectrum_; }
  bool Sleep(uint32_t ms) override {
    Log({"sleep", {}, static_cast<int>(ms)});
    std::unique_lock<std::mutex> l(stopLock_);
    // A request for 300 ms is logged as 300 and waits 30. wait_for gives back the state of stop_,
    // so after the negation true means carry on and false means a stop was asked for, even in mid
    // sleep.
    return !stopCv_.wait_for(l, std::chrono::milliseconds(ms / 10), [this] { return stop_; });
  }
  bool StopRequested() override {
    std::lock_guard<std::mutex> l(stopLock_);
    return stop_;
  }
  void StoreEngine(VOdor* e) override {
    {
      std::lock_guard<std::mutex> l(engineLock_);
      // The pointer is set before the event is logged, so a test that has seen engine+ can already
      // use the engine.
      engine_ = e;
    }
    Log({e ? "engine+" : "engine-", {}, 0});
  }
  // Reads and clears in one step; with two steps, a request arriving in between would be wiped
  // unseen.
  int32_t TakeRequestedIndex() override { return requested_.exchange(-1); }
  void ResetRequestedIndex() override { requested_.store(-1); }

 private:
  // Paints arrive here; the image is kept in memory.
  class Spectrum : public RasterWindow {
   public:
    explicit Spectrum(RecordingWindow& owner)
        : owner_(owner), image_(RasterMemoryWindow::Create(320, 120)) {}
    RasterDC* GetDC() override { return image_->GetDC(); }
    void ReleaseDC(RasterDC* dc) override {
      image_->ReleaseDC(dc);
      // Logged when the drawing is handed back, so one paint event stands for one finished
      // drawing.
      owner_.Log({"paint", {}, 0});
    }
    int ClientWidth() const override { return image_->ClientWidth(); }
    int ClientHeight() const override { return image_->ClientHeight(); }

   private:
    RecordingWindow& owner_;
    std::unique_ptr<RasterMemoryWindow> image_;
  };

  void Log(Event e) {
    // Callers must not hold m_, since a std::mutex cannot be locked twice by one thread.
    std::lock_guard<std::mutex> l(m_);
    events_.push_back(std::move(e));
  }

  std::mutex m_;
  std::vector<std::u16string> items_;
  std::vector<Event> events_;
  std::function<void(int32_t)> onRead_;
  std::atomic<int32_t> requested_{-1};
  std::mutex engineLock_;
  // Not owned: the driver stores it and takes it back with a null pointer.
  VOdor* engine_ = nullptr;
  std::mutex stopLock_;
  std::condition_variable stopCv_;
  bool stop_ = false;
  Spectrum spectrum_;
  std::thread thread_;
};

std::u16string Fx(const char* name) { return Utf8ToUtf16(FixturePath(name)); }
std::u16string Title(const std::u16string& path) { return u"Lyrabox -- " + path; }

// Index in events of the n-th (0-based) title.
size_t TitleAt(const std::vector<Event>& ev, size_t n) {
  // The test of the kind comes first, so n drops only at titles. For n = 1 the first title lowers
  // it to 0 and the second one matches. With too few titles the result is the size of the log,
  // which callers must rule out before indexing.
  for (size_t i = 0; i < ev.size(); ++i)
    if (ev[i].kind == "title" && n-- == 0) return i;
  return ev.size();
}

TEST(Driver, PlaysTheListInOrderAndWrapsAround) {
  RecordingWindow w;
  const auto a = Fx("app_a.wav"), b = Fx("app_b.wav"), c = Fx("app_c.wav");
  w.SetItems({a, b, c});
  w.Start();
  // Three items and four titles: the fourth can only come from wrapping around.
  ASSERT_TRUE(WaitFor([&] { return w.Titles().size() >= 4; }));
  auto titles = w.Titles();
  EXPECT_EQ(titles[0], Title(a));
  EXPECT_EQ(titles[1], Title(b));
  EXPECT_EQ(titles[2], Title(c));
  EXPECT_EQ(titles[3], Title(a));

  auto ev = w.Events();
  // Each item opened (no engine re-created), was painted while it played, and was
  // followed by the close pause before the next one.
  for (size_t n = 0; n < 3; ++n) {
    // Everything between two titles belongs to the item named by the first. For n = 2 the closing
    // title is the wrapped one, which is why four were awaited.
    size_t from = TitleAt(ev, n), to = TitleAt(ev, n + 1);
    ASSERT_LT(to, ev.size());
    int paints = 0, sleeps = 0;
    for (size_t i = from; i < to; ++i) {
      EXPECT_NE(ev[i].kind, "engine-");
      paints += ev[i].kind == "paint";
      if (ev[i].kind == "sleep") {
        ++sleeps;
        EXPECT_EQ(ev[i].value, 300);
      }
    }
    EXPECT_GE(paints, 2) << n;  // at least one during play, one at the top of the pass
    EXPECT_GE(sleeps, 2) << n;  // at least one poll and the close pause
    // The tray is updated directly after the title and with the same text.
    EXPECT_EQ(ev[from + 1].kind, "tray");
    EXPECT_EQ(ev[from + 1].text, titles[n]);
    EXPECT_EQ(ev[from + 1].value, 128);
  }
  // Three items played and a fourth begun on a single engine: a normal end of an item does not
  // replace it.
  EXPECT_EQ(w.CountOf("engine+"), 1u);
}

TEST(Driver, ASingleItemRepeats) {
  RecordingWindow w;
  const auto a = Fx("app_a.wav");
  w.SetItems({a});
  w.Start();
  ASSERT_TRUE(WaitFor([&] { return w.Titles().size() >= 3; }));
  // With one item, the index after it wraps back to the same item.
  for (auto& t : w.Titles()) EXPECT_EQ(t, Title(a));
  EXPECT_EQ(w.CountOf("engine+"), 1u);
}

TEST(Driver, PlayNextOnTheLastItemWrapsToTheFirst) {
  RecordingWindow w;
  const auto a = Fx("app_a.wav"), longItem = Fx("app_long.wav");
  w.SetItems({a, longItem});
  w.Start();
  // A title alone does not prove sound, as it is also set for an item that then fails to open.
  // Waiting for playing makes sure the stop below hits the long item.
  ASSERT_TRUE(WaitFor([&] { return w.Titles().size() >= 2 && w.Status().playing; }));
  ASSERT_EQ(w.Titles()[1], Title(longItem));
  w.WithEngine([](VOdor& e) { e.StopPlayback(); });  // what play next does
  ASSERT_TRUE(WaitFor([&] { return w.Titles().size() >= 3; }));
  // The list has two items, so the step after index 1 leads back to 0.
  EXPECT_EQ(w.Titles()[2], Title(a));
}

TEST(Driver, ARequestTakesEffectAtTheNextPass) {
  RecordingWindow w;
  const auto longItem = Fx("app_long.wav"), b = Fx("app_b.wav"), c = Fx("app_c.wav");
  w.SetItems({longItem, b, c});
  w.Start();
  ASSERT_TRUE(WaitFor([&] { return w.Status().playing != 0; }));
  // Double-click on C while the first item plays.
  w.Request(2);
  // Stopped only after the request is in place; the other way round, the driver could move on to b
  // before seeing it.
  w.WithEngine([](VOdor& e) { e.StopPlayback(); });
  ASSERT_TRUE(WaitFor([&] { return w.Titles().size() >= 3; }));
  auto titles = w.Titles();
  EXPECT_EQ(titles[1], Title(c));
  EXPECT_EQ(titles[2], Title(longItem));  // the index moved on past C, to the first item
  // The request was used up; had it stayed, the third title would have been c again.
  EXPECT_EQ(w.Requested(), -1);
}

TEST(Driver, ARequestWaitsForAnEmptyListAndWrapsByTheNewCount) {
  RecordingWindow w;
  w.Start();
  // The driver clears old requests as it starts, so one made before this point could be lost.
  ASSERT_TRUE(WaitFor([&] { return w.CountOf("engine+") == 1; }));  // past the reset
  w.Request(4);
  ASSERT_TRUE(WaitFor([&] { return w.CountOf("count") >= 3; }));
  EXPECT_EQ(w.Requested(), 4);  // kept while the list is empty
  const auto a = Fx("app_a.wav"), b = Fx("app_b.wav"), c = Fx("app_c.wav");
  w.SetItems({a, b, c});
  ASSERT_TRUE(WaitFor([&] { return w.Titles().size() >= 2; }));
  EXPECT_EQ(w.Titles()[0], Title(b));  // 4 mod 3
  // Index 4 on three items gives 1, which is b, and play goes on from there to index 2, c.
  EXPECT_EQ(w.Titles()[1], Title(c));
}

TEST(Driver, AFailedOpenReplacesTheEngineAtOnceAndDropsTheRequest) {
  RecordingWindow w;
  // The directory is new and empty, so the file cannot exist.
  const auto missing = Utf8ToUtf16(MakeTempDir() + "/missing.mp3");
  const auto a = Fx("app_a.wav"), b = Fx("app_b.wav");
  w.SetItems({missing, a, b});
  // A double-click on B arrives while the driver is opening the missing item.
  w.OnItemRead([&](int32_t index) {
    // Runs inside ItemText, after the driver has settled on index 0 for this pass and before the
    // open fails, so the request is pending at the moment of failure.
    if (index == 0) w.Request(2);
  });
  w.Start();
  ASSERT_TRUE(WaitFor([&] { return w.Titles().size() >= 2; }));
  w.OnItemRead(nullptr);
  auto ev = w.Events();
  size_t first = TitleAt(ev, 0), second = TitleAt(ev, 1);
  EXPECT_EQ(ev[first].text, Title(missing));
  // The order simply goes on to index 1. Had the request for index 2 survived, b would stand here.
  EXPECT_EQ(ev[second].text, Title(a));
  std::vector<std::string> between;
  // Takes only what lies strictly between the two titles. A pause would show up here as a sleep,
  // so the exact comparison below also proves there was none.
  for (size_t i = first + 1; i < second; ++i) between.push_back(ev[i].kind);
  // Released and re-created without a pause, then a fresh pass.
  EXPECT_EQ(between, (std::vector<std::string>{"tray", "engine-", "engine+", "paint", "count"}));
}

TEST(Driver, ClearWhilePlayingIdlesWithinOnePoll) {
  RecordingWindow w;
  w.SetItems({Fx("app_long.wav")});
  w.Start();
  ASSERT_TRUE(WaitFor([&] { return w.Status().playing != 0 && w.CountOf("paint") >= 2; }));
  // Events before this point belong to normal play and are left out of the search and the count
  // below.
  size_t mark = w.Events().size();
  // What clear does: stop, drop the request, empty the list.
  w.WithEngine([](VOdor& e) {
    PlaybackStatus s{};
    e.QueryStatus(&s);
    // Stops a paused item too, as a pause would otherwise hold the driver on it.
    if (s.playing || s.paused) e.StopPlayback();
  });
  w.Request(-1);
  w.SetItems({});
  ASSERT_TRUE(WaitFor([&] {
    auto ev = w.Events();
    for (size_t i = mark; i < ev.size(); ++i)
      if (ev[i].kind == "count" && ev[i].value == 0) return true;
    return false;
  }));
  auto ev = w.Events();
  int sleeps = 0;
  // Counts the sleeps up to that first empty pass and ignores the idle ones after it.
  for (size_t i = mark; i < ev.size() && !(ev[i].kind == "count" && ev[i].value == 0); ++i)
    sleeps += ev[i].kind == "sleep";
  EXPECT_LE(sleeps, 2);  // the poll under way and the close pause
  // Still the one title from the start: nothing was opened after the clear.
  EXPECT_EQ(w.Titles().size(), 1u);
  EXPECT_EQ(w.Status().playing, 0);
}

TEST(Driver, NoRepaintWhilePausedButPollingGoesOn) {
  RecordingWindow w;
  w.SetItems({Fx("app_long.wav")});
  w.Start();
  ASSERT_TRUE(WaitFor([&] { return w.Status().playing != 0 && w.CountOf("paint") >= 2; }));
  w.WithEngine([](VOdor& e) { e.PausePlayback(); });
  ASSERT_EQ(w.Status().paused, 1);
  // Let a poll under way finish, then watch several more.
  size_t sleeps = w.CountOf("sleep");
  // The pause may land in the middle of a poll that still paints. Two more sleeps put that poll
  // behind before the paints are counted.
  ASSERT_TRUE(WaitFor([&] { return w.CountOf("sleep") >= sleeps + 2; }));
  size_t paints = w.CountOf("paint");
  sleeps = w.CountOf("sleep");
  // Five polls give an unwanted repaint several chances to show; without the wait, equal counts
  // would prove nothing.
  ASSERT_TRUE(WaitFor([&] { return w.CountOf("sleep") >= sleeps + 5; }));
  EXPECT_EQ(w.CountOf("paint"), paints);
  EXPECT_EQ(w.Titles().size(), 1u);
  w.WithEngine([](VOdor& e) { e.ResumePlayback(); });
  // Shows that painting was only held back by the pause and starts again with the same item.
  ASSERT_TRUE(WaitFor([&] { return w.CountOf("paint") > paints; }));
}

TEST(Driver, AnEmptyListPaintsAndSleeps) {
  RecordingWindow w;
  w.Start();
  ASSERT_TRUE(WaitFor([&] { return w.CountOf("count") >= 4; }));
  auto ev = w.Events();
  std::vector<std::string> kinds;
  for (auto& e : ev) kinds.push_back(e.kind);
  // One engine event and two passes of three make 7, so with 8 kinds the loop below compares at
  // least two passes.
  ASSERT_GE(kinds.size(), 8u);
  std::vector<std::string> pass = {"paint", "count", "sleep"};
  EXPECT_EQ(kinds[0], "engine+");
  // Starts after engine+ and steps by whole passes, at 1, 4 and 7. The first condition keeps the
  // slice inside the log.
  for (size_t i = 1; i + 3 <= kinds.size() && i < 10; i += 3)
    EXPECT_EQ(std::vector<std::string>(kinds.begin() + i, kinds.begin() + i + 3), pass);
  EXPECT_TRUE(w.Titles().empty());
  // The first item added is the first played.
  const auto a = Fx("app_a.wav"), b = Fx("app_b.wav");
  w.SetItems({a, b});
  ASSERT_TRUE(WaitFor([&] { return !w.Titles().empty(); }));
  // Passes over an empty list do not move the index, so play begins with a and not b.
  EXPECT_EQ(w.Titles()[0], Title(a));
}

TEST(Driver, AChineseFileNamePlays) {
  std::string dir = MakeTempDir();
  std::string name = dir + "/音乐 测试·歌曲名称很长很长.wav";
  fs::copy_file(FixturePath("app_a.wav"), name);
  RecordingWindow w;
  w.SetItems({Utf8ToUtf16(name)});
  w.Start();
  // The second title means the item was opened, played to its end and came round again.
  ASSERT_TRUE(WaitFor([&] { return w.Titles().size() >= 2; }));
  EXPECT_EQ(w.CountOf("engine-"), 0u);  // it opened every time
  EXPECT_EQ(w.CountOf("engine+"), 1u);
  // The driver must have ended before the directory goes, or it could try to open the deleted
  // file.
  w.Stop();
  fs::remove_all(dir);
}

TEST(Driver, WithoutAnEngineItEndsAtOnce) {
  RecordingWindow w;
  w.SetItems({Fx("app_a.wav")});
  w.Start([]() -> VOdor* { return nullptr; });
  w.Stop();  // joins: the thread ended by itself
  auto ev = w.Events();
  // The single event is the null pointer stored in place of an engine: no title was set and the
  // list was not even counted.
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, "engine-");
  // A missing window ends the driver as well; it returns 0 on this thread without making use of
  // the factory's engine.
  EXPECT_EQ(PlaybackDriver(nullptr, CreateEngine), 0u);
}

TEST(Driver, ShutdownEndsThePollAndReleasesTheEngine) {
  RecordingWindow w;
  w.SetItems({Fx("app_long.wav")});
  w.Start();
  ASSERT_TRUE(WaitFor([&] { return w.Status().playing != 0; }));
  w.Stop();
  auto ev = w.Events();
  // Stop has joined the thread, so the log is complete and nothing can follow the release.
  EXPECT_EQ(ev.back().kind, "engine-");
}

TEST(TrayTip, LongTipsLoseTheirStart) {
  // 127 units is the longest tip that is kept whole.
  std::u16string fits(127, u'x');
  EXPECT_EQ(ShortenTrayTip(fits), fits);
  std::u16string path = u"Lyrabox -- /" + std::u16string(200, u'd') + u"/歌曲.mp3";
  std::u16string tip = ShortenTrayTip(path);
  // The input has 12 + 200 + 7 = 219 units. Three dots and the last 124 units make 127, so the
  // file name at the end stays readable.
  EXPECT_EQ(tip.size(), 127u);
  EXPECT_EQ(tip.substr(0, 3), u"...");
  EXPECT_EQ(tip.substr(tip.size() - 8), u"d/歌曲.mp3");
  // A pair of surrogates is not cut in two.
  std::u16string emoji = u"😀";
  std::u16string withPair = std::u16string(10, u'a') + std::u16string(124 / 2, u' ');
  withPair.clear();
  // Each emoji is two UTF-16 units, so 80 of them make 160 and have to be shortened.
  for (int i = 0; i < 80; ++i) withPair += emoji;
  tip = ShortenTrayTip(withPair);
  EXPECT_EQ(tip.substr(0, 3), u"...");
  // The first unit kept must be the leading half of a pair; a trailing half here would mean a
  // character was cut.
  EXPECT_TRUE(tip[3] >= 0xD800 && tip[3] <= 0xDBFF);
  // At most 127 and not exactly, since keeping pairs whole may cost one unit.
  EXPECT_LE(tip.size(), 127u);
}

TEST(NarrowPath, Utf8WithRoomForThreeBytesPerUnit) {
  std::string narrow;
  ASSERT_TRUE(ToNarrowPath(u"/音乐/歌曲.mp3", narrow));
  // Each of the four Chinese characters becomes three bytes, while the ASCII ones stay single.
  EXPECT_EQ(narrow, "/\xE9\x9F\xB3\xE4\xB9\x90/\xE6\xAD\x8C\xE6\x9B\xB2.mp3");
  // A byte that is not valid UTF-8 must survive the way to UTF-16 and back, so files with such
  // names can still be opened.
  EXPECT_TRUE(ToNarrowPath(Utf8ToUtf16("/a\xff.mp3"), narrow));
  EXPECT_EQ(narrow, "/a\xff.mp3");
  // Half of a surrogate pair has no UTF-8 form, so the conversion refuses it.
  EXPECT_FALSE(ToNarrowPath(std::u16string(u"/a") + char16_t(0xD800) + u".mp3", narrow));
  // The length 8 is given so that the null in the middle becomes part of the string. It is refused
  // because a C path would end there and name another file.
  EXPECT_FALSE(ToNarrowPath(std::u16string(u"/a\0b.mp3", 8), narrow));
}

}  // namespace
}  // namespace lyra::test
