// The player paints its spectrum only while it can be seen: nothing reaches the view
// while the window is minimised or hidden, and painting picks up again once it is shown.
// The real window and driver, offscreen, with an engine that always plays.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/CMainDlg.h"
#include "app/CMainWindow.h"
#include "app/CSpectrumView.h"
#include "platform/Raster.h"
#include "spectrum/WSpectrumGraph.h"
#include "tests/app/AppProbes.h"
#include "tests/app/ShownWindow.h"
#include "tests/app/StubEngine.h"

namespace lyra::test {
namespace {

// Plays for ever and paints a frame counter into the window it is given: every paint
// that gets through to the view is counted there.
class PaintingEngine : public StubEngine {
 public:
  int LoadFile(const char*, int) override { return 1; }
  int StartPlayback() override {
    playing = true;
    return 1;
  }
  int StopPlayback() override {
    playing = false;
    return 1;
  }
  void QueryStatus(PlaybackStatus* status) override {
    *status = {};
    status->playing = playing.load() ? 1 : 0;
  }
  int PaintSpectrum(RasterWindow* window, int, int, int width, int height) override {
    RasterDC* dc = window->GetDC();
    if (!dc) return 0;
    const int n = ++paints;
    dc->FillRect({0, 0, width, height}, {RasterRgb(static_cast<uint8_t>(n), 0, 0)});
    window->ReleaseDC(dc);
    return 1;
  }
  std::atomic<bool> playing{false};
  std::atomic<int> paints{0};
};

PaintingEngine g_engine;
VOdor* MakeEngine() { return &g_engine; }

class SpectrumVisibility : public ShownWindowTest {
 protected:
  void SetUp() override { Show(MakeEngine, {u"/nowhere/always-playing.mp3"}); }
  // Runs the event loop until pred holds or ms pass; whether it held.
  template <class P>
  bool EventsUntil(P pred, int ms) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
      if (t.elapsed() > ms) return false;
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Paints keep coming: at least two more within a few of the driver's 300 ms rounds.
  bool Painting() {
    const int from = g_engine.paints.load();
    return EventsUntil([&] { return g_engine.paints.load() >= from + 2; }, 3000);
  }
  // No paint across three rounds of the driver, after one round for a paint that had
  // already passed the check when the window went away.
  bool Quiet() {
    EventsUntil([] { return false; }, 350);
    const int from = g_engine.paints.load();
    EventsUntil([] { return false; }, 950);
    return g_engine.paints.load() == from;
  }

};

TEST_F(SpectrumVisibility, NoPaintWhileMinimisedOrHiddenAndBackWhenShown) {
  CSpectrumView* view = CMainWindowProbe::Spectrum(*window);
  ASSERT_TRUE(Painting());
  EXPECT_TRUE(view->Visible());

  window->showMinimized();
  ASSERT_TRUE(EventsUntil([&] { return !view->Visible(); }, 2000));
  EXPECT_TRUE(Quiet());

  window->ShowNormal();
  ASSERT_TRUE(EventsUntil([&] { return view->Visible(); }, 2000));
  EXPECT_TRUE(Painting());

  // Hidden as the tray command hides it.
  window->HideWindow();
  ASSERT_TRUE(EventsUntil([&] { return !view->Visible(); }, 2000));
  EXPECT_TRUE(Quiet());

  window->ShowNormal();
  ASSERT_TRUE(EventsUntil([&] { return view->Visible(); }, 2000));
  ASSERT_TRUE(Painting());
  // And what is painted is shown: the view holds the latest frame.
  EXPECT_TRUE(EventsUntil([&] {
    const QImage shown = CSpectrumViewProbe::FrontImage(*view);
    return !shown.isNull() && qRed(shown.pixel(10, 10)) == (g_engine.paints.load() & 0xFF);
  }, 3000));
}

// What the widget shows is what was painted, after a full paint and after one that
// changed only a few rows.
TEST_F(SpectrumVisibility, TheWidgetShowsThePaintedRows) {
  dlg->Shutdown();  // the view alone, without the driver painting into it
  CSpectrumView* view = CMainWindowProbe::Spectrum(*window);
  auto paint = [&](int top, int bottom, RasterColor colour) {
    std::thread driver([&] {
      RasterDC* dc = view->GetDC();
      ASSERT_NE(dc, nullptr);
      dc->FillRect({0, top, view->ClientWidth(), bottom}, {colour});
      view->ReleaseDC(dc);
    });
    driver.join();
    QApplication::processEvents();
  };
  const int w = view->width(), h = view->height();
  paint(0, h, RasterRgb(0, 0, 255));
  paint(10, 20, RasterRgb(255, 0, 0));
  const QImage shown = view->grab().toImage();
  ASSERT_EQ(shown.size(), QSize(w, h));
  EXPECT_EQ(shown.pixel(w / 2, 5), qRgb(0, 0, 255));
  EXPECT_EQ(shown.pixel(w / 2, 15), qRgb(255, 0, 0));
  EXPECT_EQ(shown.pixel(w - 1, 19), qRgb(255, 0, 0));
  EXPECT_EQ(shown.pixel(0, h - 1), qRgb(0, 0, 255));
}

// The graph copies only the rows it changed into the view, and the view copies on only
// the rows it was told of: frame after frame the view holds what a full paint gives.
TEST_F(SpectrumVisibility, TheViewHoldsTheGraphsPictureFrameAfterFrame) {
  dlg->Shutdown();
  CSpectrumView* view = CMainWindowProbe::Spectrum(*window);
  const int w = view->ClientWidth(), h = view->ClientHeight();
  auto shown = WSpectrumGraph::Create(), reference = WSpectrumGraph::Create();
  ASSERT_TRUE(shown && reference);
  auto plain = RasterImage::Create(w, h);
  ASSERT_NE(plain, nullptr);
  RasterDC plainDC(plain.get());
  for (auto* g : {shown.get(), reference.get()}) {
    g->SetGraphType(2);
    g->SetLinear(1);
    ASSERT_EQ(g->Prepare(512, 44100, 2, 16), 1);
  }
  uint32_t seed = 1;
  for (int frame = 0; frame < 12; ++frame) {
    for (auto* g : {shown.get(), reference.get()}) {
      uint32_t r = seed;
      for (uint32_t i = 0; i < 512; ++i) {
        r = r * 1664525u + 1013904223u;
        g->SampleBuffer()[i] = (r >> 4) & (frame < 6 ? 0x3FFF3FFFu : 0x0FFF0FFFu);
      }
      g->Feed(g->SampleBuffer(), 512);
    }
    seed += 77;
    std::thread driver([&] {
      RasterDC* dc = view->GetDC();
      ASSERT_NE(dc, nullptr);
      shown->Paint(dc, 0, 0, w, h);
      view->ReleaseDC(dc);
    });
    driver.join();
    ASSERT_EQ(reference->Paint(&plainDC, 0, 0, w, h), 1);
    const QImage front = CSpectrumViewProbe::FrontImage(*view);
    ASSERT_EQ(front.size(), QSize(w, h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(front.pixel(x, y) & 0x00FFFFFFu, plain->GetPixel(x, y)) << "frame " << frame << " at " << x << "," << y;
  }
}

}  // namespace
}  // namespace lyra::test
