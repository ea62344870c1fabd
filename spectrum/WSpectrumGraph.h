#pragma once
// The live spectrum graph: a framed plot with a frequency axis at the bottom, a decibel
// axis at the right, grids, labels, and the two channels' smoothed spectra drawn as lines,
// filled areas, bars or a scrolling spectrogram. The expensive part (frame, picture,
// grids, ticks, labels) is drawn once per size and option change into a background image;
// a paint copies it, fills and blends the curves and copies the result out.
//
// Threads: no lock of its own. The engine calls every operation under its streamLock.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Raster.h"
#include "spectrum/WBitmapFont.h"
#include "spectrum/WSpectrumAnalyzer.h"

namespace lyra {

class WSpectrumGraph {
 public:
  static constexpr int kColourSlots = 16;
  static constexpr int kPictureWidth = 89;
  static constexpr int kPictureHeight = 87;

  // Option ids of the engine's SetSpectrumOption / QuerySpectrumOption (1 = FFT size is
  // kept by the engine).
  enum Option : uint32_t {
    kOptFftSize = 1,
    kOptGraphType = 2,
    kOptWindow = 3,
    kOptLinear = 4,
    kOptMinorGrid = 5,
    kOptTransparency = 6,
    kOptFrequencyScale = 7,
    kOptDecibelScale = 8,
    kOptFrequencyGrid = 9,
    kOptDecibelGrid = 10,
    kOptPictureFlag = 11,
    kOptPicture = 12,
    kOptColourFirst = 13,
    kOptColourLast = 28,
  };

  // Null when memory is short.
  static std::unique_ptr<WSpectrumGraph> Create();
  ~WSpectrumGraph();
  WSpectrumGraph(const WSpectrumGraph&) = delete;
  WSpectrumGraph& operator=(const WSpectrumGraph&) = delete;

  // Configures analysis and curves for N frames at rate; nothing happens (1) when all four
  // match the configuration in use. 0 on an invalid format or short memory.
  int Prepare(uint32_t fftSize, uint32_t sampleRate, uint32_t channels, uint32_t bits);
  bool IsPrepared() const { return fftSize_ != 0; }
  // N frames to fill before Feed(SampleBuffer(), N); null when not prepared.
  uint32_t* SampleBuffer() { return samples_.empty() ? nullptr : samples_.data(); }
  // One smoothing step. count != N drops the curves to the floor at once and returns 0.
  int Feed(const uint32_t* frames, uint32_t count);
  // Draws into dc at (x, y). 0 (nothing drawn) for less than 100 x 60, when not prepared
  // or when the surfaces cannot be built.
  int Paint(RasterDC* dc, int x, int y, int width, int height);

  // Ids 2..28. Returns 1, or 0 for any other id. For ids 7..12 the value -1 changes
  // nothing. Id 12: a const RasterImage* to copy (32-bit), or 0 for the built-in picture.
  int SetOption(uint32_t id, intptr_t value);
  // Ids 2..12: 1 and *value. Id 12 reports the picture in use (its address).
  int QueryOption(uint32_t id, intptr_t* value) const;

  void SetGraphType(uint32_t type);
  void SetWindow(uint32_t type);
  void SetLinear(int32_t flag);
  void SetMinorGrid(int32_t flag);
  void SetTransparency(int32_t percent);
  void SetFrequencyScale(int32_t flag);
  void SetDecibelScale(int32_t flag);
  void SetFrequencyGrid(int32_t flag);
  void SetDecibelGrid(int32_t flag);
  void SetPictureFlag(int32_t flag);
  // Copies picture (null: back to the built-in one). 0 when the copy cannot be made.
  int SetPicture(const RasterImage* picture);
  void SetColour(uint32_t slot, RasterColor colour);
  RasterColor Colour(uint32_t slot) const { return slot < kColourSlots ? colours_[slot] : 0; }

  // The curves as the last Feed left them: x the pixel column of each point (type 6: its
  // row offset), y its smoothed height (type 6: decibels). The command-line tool paints
  // until they stop moving.
  enum Curve { kLeft = 0, kRight = 1, kOverlap = 2 };
  uint32_t PointCount() const { return pointCount_; }
  const RasterPoint* Points(Curve c) const { return points_[c].data(); }
  // The picture shown when no picture of the caller's is set.
  const RasterImage& BuiltInPicture() const { return *builtInPicture_; }

 private:
  // The unit tests look at the layout and the surfaces through this.
  friend struct WSpectrumGraphTestAccess;

  static constexpr RasterColor kBlack = RasterRgb(0, 0, 0);
  static constexpr RasterColor kWhite = RasterRgb(255, 255, 255);
  // Pens from colour slots 7, 9, 8, 10; brushes from 11, 13, 12, 14.
  enum { kPenLeft = 0, kPenOverlap3 = 1, kPenRight = 2, kPenOverlap = 3 };
  enum { kBrushLeft = 0, kBrushOverlap = 1, kBrushRight = 2, kBrushOverlap3 = 3 };

  // What the last background build laid out.
  struct Layout {
    int left, top, right, bottom;  // graph area, inclusive
    float horizontalScale;         // pixels per bin (type 6: per bin, vertical)
    float verticalScale;           // pixels per decibel
    uint32_t decibelStep;          // labelled step chosen, 0 if the axis was not laid out
    uint32_t decibelCount;
    uint32_t frequencyStep;        // labelled step chosen, 0 if none
  };

  WSpectrumGraph() = default;
  bool BuildSurfaces(int width, int height);
  void ReleaseSurfaces();
  void PaintBackground(RasterDC& dc, int w, int h);
  void FrequencyAxis(RasterDC& dc, bool linear);
  void DecibelAxis(RasterDC& dc);
  void Label(RasterDC& dc, int x, int y, const char* text);
  int LabelWidth(uint32_t f) const;
  // Pixel column of whole frequency f on the frequency axis (during a background build).
  int FrequencyX(uint32_t f) const;
  void PlacePoints();
  void MergePoints();
  void DropCurves();
  void DrawCurves(uint32_t type);
  // Starts scans_[slot] over the area under curve c (its step form when steps).
  bool ScanArea(int slot, Curve c, bool steps);
  // Rows from..height-1 of the composite: the background, and from row top on the fills
  // of the started scans in order (colours pixels[]) blended over it.
  void ComposeFills(int from, int top, const uint32_t* pixels);
  void Outline(Curve c, const RasterPen& p, bool steps);
  void BuildSteps(Curve c);
  int CurvesTop() const;
  void SpectrogramColumnPaint(int width);
  void FreeCurves();

  WSpectrumAnalyzer analyzer_;
  uint32_t fftSize_ = 0, sampleRate_ = 0, channels_ = 0, bits_ = 0;
  uint32_t binCount_ = 0;
  std::vector<uint32_t> samples_;
  std::vector<int32_t> decibels_[2];

  uint32_t graphType_ = 0;
  uint32_t window_ = 12;
  int32_t linear_ = 0;
  int32_t minorGrid_ = 0;
  int32_t transparency_ = 25;
  uint32_t frontWeight_ = 191;
  uint32_t backWeight_ = 64;
  int32_t frequencyScale_ = 1;
  int32_t decibelScale_ = 1;
  int32_t frequencyGrid_ = 1;
  int32_t decibelGrid_ = 1;
  int32_t pictureFlag_ = 0;
  std::unique_ptr<RasterImage> userPicture_;
  std::unique_ptr<RasterImage> builtInPicture_;
  RasterColor colours_[kColourSlots] = {};

  std::vector<RasterPoint> points_[3];
  std::vector<uint32_t> mergeCount_;
  uint32_t pointCount_ = 0;
  bool merged_ = false;
  std::vector<RasterPoint> steps_[3];

  Layout layout_{};
  uint32_t logOffset_ = 1;

  int cachedWidth_ = 0, cachedHeight_ = 0;
  std::unique_ptr<RasterImage> composite_, background_;
  RasterDC compositeDC_;
  // The front layer, one row at a time, as runs of one fill colour: the three fills of a
  // row are resolved here and blended onto the composite, so the layer is never stored.
  struct FrontRun {
    int32_t begin, end;  // columns, end exclusive
    uint32_t pixel;      // the fill's pixel
  };
  std::vector<FrontRun> runs_, runsNext_;
  RasterPolygonScan scans_[3];
  WBitmapFont textFont_, shadowFont_;
  RasterPen pens_[4]{};      // slots 7, 9, 8, 10
  RasterBrush brushes_[4]{};  // slots 11, 13, 12, 14

  // Scratch of one background build: the frequency of each bin.
  std::vector<float> binFreq_;

  // Row from which the last paint changed the composite; the rows above still equal the
  // background, so the next paint leaves them alone.
  int compositeDirtyTop_ = 0;
  // Row from which this paint changed the composite, and what the last copy out left in
  // its target: the tag it gave the drawing (unique to this graph) and the place.
  int changedFrom_ = 0;
  uint64_t tagBase_ = 0;
  uint64_t drawings_ = 0;
  uint64_t drawingTag_ = 0;
  int lastX_ = 0, lastY_ = 0;

  uint32_t column_ = 0;
  bool restart_ = true;
  bool needsInitial_ = true;
};

}  // namespace lyra
