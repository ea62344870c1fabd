// The engine's spectrum operations: painting into a window, options, the raw data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/fixtures.h"
#include "engine/engine_test_util.h"
#include "platform/Raster.h"
#include "spectrum/WSpectrumGraph.h"
#include "spectrum_test_util.h"

namespace lyra {
namespace {

using test::EnginePtr;

// Checks the engine's spectrum calls by what a caller can observe: return values, the last error
// text, pixels in an in-memory raster and the raw amplitude arrays. gtest builds a new fixture for
// each test, so options set or broken in one test cannot leak into the next. Most of the tests run
// with no stream loaded. The last one plays a generated tone through the manually driven output
// and compares the picture with the raw data.
class EngineSpectrumTest : public ::testing::Test {
 protected:
  // A fatal assertion here makes gtest skip the test body, so the tests use engine and window
  // without checking them again.
  void SetUp() override {
    engine = test::MakeManualEngine(&control);
    ASSERT_NE(engine, nullptr);
    window = RasterMemoryWindow::Create(300, 150);
    ASSERT_NE(window, nullptr);
  }
  std::string Error() { return engine->LastErrorText(); }
  // Declared before the engine, so it is destroyed after it: members go in reverse order.
  std::shared_ptr<ManualWaveOutControl> control;
  EnginePtr engine;
  std::unique_ptr<RasterMemoryWindow> window;
};

TEST_F(EngineSpectrumTest, PaintsTheBackgroundWithoutAStream) {
  EXPECT_EQ(engine->PaintSpectrum(window.get(), 0, 0, 300, 150), 1);
  EXPECT_EQ(window->ReleaseCount(), 1);
  EXPECT_FALSE(window->Busy());
  const RasterImage& img = window->Image();
  EXPECT_EQ(img.GetPixel(1, 1), 0x00FFFFFFu);  // the frame
  EXPECT_EQ(img.GetPixel(100, 50), 0u);        // the black graph area
  EXPECT_EQ(Error(), "No error.");
}

TEST_F(EngineSpectrumTest, NarrowRectangleDrawsNothingButSucceeds) {
  // Width 99 draws nothing, yet the call returns 1 and the window's context is still taken and
  // given back once.
  EXPECT_EQ(engine->PaintSpectrum(window.get(), 0, 0, 99, 150), 1);
  EXPECT_EQ(window->Image().GetPixel(1, 1), 0u);  // untouched
  EXPECT_EQ(window->ReleaseCount(), 1);
}

// A window that can hand out no context now (as a window being destroyed).
class NoContextWindow final : public RasterWindow {
 public:
  RasterDC* GetDC() override { return nullptr; }
  void ReleaseDC(RasterDC*) override { ++releases; }
  int ClientWidth() const override { return 300; }
  int ClientHeight() const override { return 150; }
  // Counts calls to ReleaseDC; it must stay 0, because a context that was never obtained must not
  // be returned.
  int releases = 0;
};

TEST_F(EngineSpectrumTest, NoContextFails) {
  NoContextWindow none;
  EXPECT_EQ(engine->PaintSpectrum(&none, 0, 0, 300, 150), 0);
  EXPECT_EQ(none.releases, 0);
  EXPECT_EQ(engine->PaintSpectrum(nullptr, 0, 0, 300, 150), 0);
}

TEST_F(EngineSpectrumTest, OptionsAndQueries) {
  // Queries name options by number, while the setters below use constants. Reading back what was
  // set shows how they pair up: 2 is the graph type, 4 linear frequency, 3 the window, 11 the
  // picture flag and 1 the FFT size.
  EXPECT_EQ(engine->QuerySpectrumOption(1), 512);
  EXPECT_EQ(engine->QuerySpectrumOption(2), 0);
  EXPECT_EQ(engine->QuerySpectrumOption(6), 25);
  EXPECT_EQ(engine->QuerySpectrumOption(12), 0);  // the built-in picture
  EXPECT_EQ(engine->SetSpectrumOption(kSpectrumGraphType, kGraphAreasLeftFront), 1);
  EXPECT_EQ(engine->SetSpectrumOption(kSpectrumLinearFrequency, 1), 1);
  EXPECT_EQ(engine->SetSpectrumOption(kSpectrumWindow, 3), 1);
  EXPECT_EQ(engine->SetSpectrumOption(kSpectrumPictureFlag, 1), 1);
  EXPECT_EQ(engine->QuerySpectrumOption(2), 2);
  EXPECT_EQ(engine->QuerySpectrumOption(4), 1);
  EXPECT_EQ(engine->QuerySpectrumOption(3), 3);
  EXPECT_EQ(engine->QuerySpectrumOption(11), 1);
  // For these ids -1 is accepted but leaves the value alone. Id 11 was set to 1 above, so the loop
  // also covers a value that differs from its default.
  for (int id = 7; id <= 12; ++id) {
    const int before = engine->QuerySpectrumOption(id);
    EXPECT_EQ(engine->SetSpectrumOption(id, -1), 1) << id;
    EXPECT_EQ(engine->QuerySpectrumOption(id), before) << id;
  }
  EXPECT_EQ(engine->SetSpectrumOption(20, 0x00FF00), 1);  // a colour
  for (int bad : {0, 29, -3}) {
    EXPECT_EQ(engine->SetSpectrumOption(bad, 1), 0) << bad;
    EXPECT_EQ(Error(), "Invalid function parameters.");
  }
  EXPECT_EQ(engine->QuerySpectrumOption(13), 0);
  EXPECT_EQ(Error(), "Invalid function parameters.");
  EXPECT_EQ(engine->SetSpectrumOption(kSpectrumPicture, 1234), 0);  // no picture can be named by a number
  // A paint with no context frees the graph: its settings start again from the
  // defaults, the FFT size stays.
  EXPECT_EQ(engine->SetSpectrumOption(kSpectrumFftSize, 1024), 1);
  EXPECT_EQ(engine->PaintSpectrumOnDC(nullptr, 0, 0, 0, 0), 1);
  // The type was 2 and the picture flag 1 before that paint; both read 0 again.
  EXPECT_EQ(engine->QuerySpectrumOption(2), 0);
  EXPECT_EQ(engine->QuerySpectrumOption(11), 0);
  EXPECT_EQ(engine->QuerySpectrumOption(1), 1024);
}

TEST_F(EngineSpectrumTest, InvalidFftSizeFailsForGood) {
  // 1000 is not a power of two. The call fails but the size is kept, so every later call that has
  // to prepare the graph fails as well, even one that sets a valid size.
  EXPECT_EQ(engine->SetSpectrumOption(kSpectrumFftSize, 1000), 0);
  EXPECT_EQ(Error(), "Memory allocation fail.");
  EXPECT_EQ(engine->QuerySpectrumOption(1), 1000);
  EXPECT_EQ(engine->SetSpectrumOption(kSpectrumGraphType, kGraphAreasLeftFront), 0);
  EXPECT_EQ(Error(), "Memory allocation fail.");
  EXPECT_EQ(engine->SetSpectrumOption(kSpectrumFftSize, 512), 0);  // step one prepares with 1000 first
  EXPECT_EQ(engine->PaintSpectrum(window.get(), 0, 0, 300, 150), 0);
  EXPECT_EQ(Error(), "Memory allocation fail.");
  EXPECT_EQ(window->ReleaseCount(), 1);  // the context still went back
}

TEST_F(EngineSpectrumTest, QuerySpectrumDataWithoutAStream) {
  // A 512-point analysis has 512 / 2 + 1 = 257 bins. The arrays start at 7, so the zeros checked
  // below must have been written by the call.
  std::vector<int> freq(257), la(257, 7), ra(257, 7), lp(257, 7), rp(257, 7);
  int bins = 0;
  ASSERT_EQ(engine->QuerySpectrumData(512, 12, &bins, freq.data(), la.data(), ra.data(), lp.data(), rp.data()), 1);
  EXPECT_EQ(bins, 257);
  // Bin 1 lies at 44100 / 512 = 86.13 Hz, cut to 86; bin 256 at 256 * 44100 / 512 = 22050. With no
  // stream the frequencies follow a rate of 44100.
  EXPECT_EQ(freq[1], 86);
  EXPECT_EQ(freq[256], 22050);
  for (const auto* v : {&la, &ra, &lp, &rp}) EXPECT_TRUE(std::all_of(v->begin(), v->end(), [](int x) { return x == 0; }));
  // Each output array may be null; the bin count is still delivered.
  EXPECT_EQ(engine->QuerySpectrumData(512, 3, &bins, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(engine->QuerySpectrumData(1000, 0, &bins, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Error(), "Memory allocation fail.");
  EXPECT_EQ(engine->QuerySpectrumData(-4, 0, &bins, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(engine->QuerySpectrumData(0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(engine->QuerySpectrumData(64, 0, &bins, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(bins, 33);
}

TEST_F(EngineSpectrumTest, PaintsWhatIsBeingHeard) {
  const std::string dir = test::MakeTempDir();
  const std::string path = test::WriteToneWave(dir + "/tone.wav", 44100, 2);
  ASSERT_EQ(engine->LoadFile(path.c_str(), 1000), 1) << Error();
  ASSERT_EQ(engine->StartPlayback(), 1) << Error();
  // Waits for queued buffers first, so that CompleteNext has one to finish.
  ASSERT_TRUE(control->WaitForQueued(10, 5000));
  ASSERT_TRUE(control->CompleteNext());

  auto dcImage = RasterImage::Create(460, 380);
  RasterDC dc(dcImage.get());
  ASSERT_EQ(engine->SetSpectrumOption(kSpectrumGraphType, kGraphAreasLeftFront), 1);
  ASSERT_EQ(engine->SetSpectrumOption(kSpectrumLinearFrequency, 1), 1);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(engine->PaintSpectrumOnDC(&dc, 0, 0, 460, 380), 1);

  // Left channel fill colour shows up around bin 40; the silent right stays at the floor.
  const int bottom = 380 - 4 - 17;
  // Pixels per bin: 426 / 256 = 1.664. Bin 40 falls at x = 3 + 66 = 69 and bin 200 at x = 3 + 332
  // = 335.
  const float s = static_cast<float>((460 - 4 - 27) - 3) / 256.0f;
  const int x40 = 3 + static_cast<int>(40 * s);
  // Starts at the floor, row 359, so if the colour is never found the height check below fails.
  int top = bottom;
  // Rows count downwards, so the first match is the highest filled pixel; it must lie above row
  // 159.
  for (int y = 3; y < bottom; ++y)
    if (dcImage->GetPixel(x40, y) == RasterColorToPixel(RasterRgb(48, 192, 255))) {
      top = y;
      break;
    }
  EXPECT_LT(top, bottom - 200) << "the tone's peak";
  const int x200 = 3 + static_cast<int>(200 * s);
  // Bin 200 is far from the tone, so neither colour may appear there. The two rows just above the
  // floor are left out.
  for (int y = 3; y < bottom - 2; ++y) {
    const uint32_t p = dcImage->GetPixel(x200, y);
    ASSERT_NE(p, RasterColorToPixel(RasterRgb(48, 192, 255))) << y;
    ASSERT_NE(p, RasterColorToPixel(RasterRgb(255, 48, 168))) << y;
  }

  // The raw data agrees: bin 40 loud on the left, the right silent.
  std::vector<int> la(257), ra(257);
  int bins = 0;
  ASSERT_EQ(engine->QuerySpectrumData(512, 12, &bins, nullptr, la.data(), ra.data(), nullptr, nullptr), 1);
  // WriteToneWave puts its tone at 40 * rate / 512 Hz, exactly on bin 40.
  EXPECT_GT(la[40], 90);
  EXPECT_EQ(*std::max_element(ra.begin(), ra.end()), 0);

  // Stopped: the next paint shows the floor at once.
  ASSERT_EQ(engine->StopPlayback(), 1);
  // A single paint must clear the peak, with no gradual fall over several frames.
  ASSERT_EQ(engine->PaintSpectrumOnDC(&dc, 0, 0, 460, 380), 1);
  for (int y = 3; y < bottom; ++y)
    ASSERT_NE(dcImage->GetPixel(x40, y), RasterColorToPixel(RasterRgb(48, 192, 255))) << y;
  engine->CloseStream();
}

}  // namespace
}  // namespace lyra
