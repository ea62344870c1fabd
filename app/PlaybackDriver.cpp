#include "app/PlaybackDriver.h"

#include <string>

#include "app/AppTexts.h"
#include "app/DriverWindow.h"
#include "app/PlayOrder.h"
#include "engine/VOdor.h"
#include "platform/Raster.h"
#include "platform/Text.h"

namespace lyra {

std::u16string ShortenTrayTip(const std::u16string& tip) {
  constexpr size_t kMax = kTrayTipUnits - 1;
  if (tip.size() <= kMax) return tip;
  constexpr char16_t kEllipsis[] = u"...";
  size_t keep = kMax - (std::size(kEllipsis) - 1);
  size_t from = tip.size() - keep;
  // Never start on the second half of a surrogate pair.
  if (from > 0 && tip[from] >= 0xDC00 && tip[from] <= 0xDFFF && tip[from - 1] >= 0xD800 &&
      tip[from - 1] <= 0xDBFF)
    ++from;
  return kEllipsis + tip.substr(from);
}

bool ToNarrowPath(const std::u16string& text, std::string& narrow) {
  if (text.find(u'\0') != std::u16string::npos) return false;
  // UTF-8 may need three bytes per UTF-16 unit; the converter sizes its output itself.
  narrow = Utf16ToUtf8(text);
  return Utf8ToUtf16(narrow) == text;
}

namespace {

// Marks the engine call under way for as long as it lasts.
class EngineCall {
 public:
  EngineCall(DriverWindow& window, const char* call) : window_(window) { window_.NoteEngineCall(call); }
  ~EngineCall() { window_.NoteEngineCall(nullptr); }
  EngineCall(const EngineCall&) = delete;
  EngineCall& operator=(const EngineCall&) = delete;

 private:
  DriverWindow& window_;
};

void Paint(VOdor& engine, DriverWindow& window) {
  RasterWindow* target = window.SpectrumWindow();
  // Minimised or hidden to the tray: neither analyse nor paint what nobody sees.
  if (!target || !target->Visible()) return;
  // Read afresh: the playlist toggle resizes the control between paints.
  EngineCall call(window, "the engine's PaintSpectrum");
  engine.PaintSpectrum(target, 0, 0, target->ClientWidth(), target->ClientHeight());
}

enum class PassEnd { Next, OpenFailed, Shutdown };

// How long before the end of the stream heard the next item is queued: well over the
// ring's length and a few polls, so the queued stream is ready before the device needs it.
constexpr uint32_t kQueueAheadMs = 3000;
// How often the end is looked for when the next item has another rate.
constexpr uint32_t kRateChangePollMs = 20;
// How often an empty list is looked at: the list a start restores fills just after the
// driver begins, and its first item should sound at once.
constexpr uint32_t kEmptyListPollMs = 50;

bool NearTheEnd(VOdor& engine) {
  StreamProperties props{};
  engine.QueryStreamProperties(&props);
  PlayPosition pos{};
  engine.QueryPosition(&pos);
  return props.lengthMilliseconds > 0 &&
         pos.milliseconds + kQueueAheadMs >= props.lengthMilliseconds;
}

// After a whole round of the list in which no item opened (every file missing, a drive
// unplugged), the next round waits this long: nothing else would hold the driver back,
// and it would spin a core making engines and posting titles. A failed item among good
// ones is still skipped at once.
constexpr uint32_t kFailedRoundPauseMs = 300;

// current: the list index the next pass plays; kFromStart before anything has played
// (or after the list was emptied), kFinished once the list was played through in the
// "once" mode (then only a request starts playing again).
constexpr int32_t kFromStart = -2;
constexpr int32_t kFinished = -1;

void ShowItem(DriverWindow& window, const std::u16string& title) {
  window.SetTitle(title);
  TrayIconData tray;
  tray.id = kTrayIconId;
  tray.tip = ShortenTrayTip(title);
  window.ModifyTray(tray);
}

// One pass with an engine: set the graph and paint it, take a pending request or the
// next item, show its path in the title and the tray tip, open and start it, paint while
// it plays and poll until it has stopped, then close it. current is the index the pass
// plays; it is left at the item the order gives after it. opened is set when its item
// opened, listed to the item count the pass saw.
PassEnd RunPass(VOdor& engine, DriverWindow& window, PlayOrder& order, int32_t& current,
                std::u16string& text, bool& opened, int32_t& listed) {
  opened = false;
  engine.SetSpectrumOption(kSpectrumGraphType, kGraphAreasLeftFront);
  engine.SetSpectrumOption(kSpectrumLinearFrequency, 1);
  Paint(engine, window);

  const int32_t count = window.ItemCount();
  listed = count;
  window.FollowRemovals(&current, 1);  // rows removed since the last pass
  if (count <= 0) {
    current = kFromStart;  // a pending request waits for the list to fill again
    return window.Sleep(kEmptyListPollMs) ? PassEnd::Next : PassEnd::Shutdown;
  }
  int32_t requested = window.TakeRequestedIndex();
  if (requested >= 0) {
    current = requested % count;
  } else if (current == kFinished) {
    return window.Sleep(kDriverPollMs) ? PassEnd::Next : PassEnd::Shutdown;
  } else if (current == kFromStart) {
    current = order.Next(-1, count);
  }
  // The list was cleared and refilled with fewer items since the last pass.
  if (current < 0 || current >= count) current = 0;

  if (!window.ItemText(current, text)) return PassEnd::Next;  // changed under us: re-read
  int32_t playing = current;
  window.SetPlayingItem(playing);
  order.Started(playing, count);
  std::u16string title = kTextTitlePrefix + text;
  ShowItem(window, title);

  // What follows this item, asked once it has ended, as the mode may change while it
  // plays; listedNow is the item count last read.
  int32_t listedNow = count;
  auto following = [&](bool skip) {
    const int32_t next = order.Next(playing, listedNow, skip);
    if (next == kFinished) {
      window.SetPlayingItem(-1);
      ShowItem(window, kTextTitle);
    }
    return next;
  };
  // An item that does not open is passed over, also where the mode would repeat it.
  std::string narrow;
  if (!ToNarrowPath(text, narrow)) {
    current = following(true);
    return PassEnd::OpenFailed;
  }
  {
    EngineCall call(window, "the engine's LoadFile");
    if (!engine.LoadFile(narrow.c_str(), kFormatAuto)) {
      current = following(true);
      return PassEnd::OpenFailed;
    }
  }
  opened = true;
  if (window.StopRequested()) return PassEnd::Shutdown;
  if (const uint32_t at = window.TakeStartPosition(playing)) {
    // Where the item was when the player last ended.
    PlayPosition resume{};
    resume.milliseconds = at;
    EngineCall call(window, "the engine's MovePosition");
    engine.MovePosition(kPosMilliseconds, &resume, kMoveFromStart);
  }
  {
    EngineCall call(window, "the engine's StartPlayback");
    engine.StartPlayback();
  }

  // The next item is queued shortly before this one ends, so the list plays without a
  // gap where the rates agree (the engine refuses another rate; then the next item opens
  // after this one as before). queued is the list index of the item waiting in the
  // engine, heard the stream index the driver last saw.
  int32_t queued = -1;
  bool queueTried = false;
  int32_t heard = 0;
  auto followRemovals = [&] {
    int32_t indices[2] = {playing, queued};
    window.FollowRemovals(indices, 2);
    playing = indices[0];
    queued = indices[1];
  };
  // The next item has another rate: it opens the device anew after this one, so the
  // end is watched closely and the next pass starts at once (the silence between the
  // two is the device's open, not the driver's polls).
  bool rateChange = false;
  for (;;) {
    followRemovals();
    PlaybackStatus status{};
    engine.QueryStatus(&status);
    if (status.playing != 0) {
      Paint(engine, window);
    } else if (status.paused == 0) {
      break;  // stopped by the user, played to its end, or never started
    }
    if (status.streamIndex != heard && queued >= 0) {
      // The queued item is heard now: it is the one playing, as if its pass had begun.
      heard = status.streamIndex;
      playing = queued;
      listedNow = window.ItemCount();
      if (window.ItemText(queued, text)) {
        window.SetPlayingItem(queued);
        order.Started(queued, listedNow);
        title = kTextTitlePrefix + text;
        ShowItem(window, title);
      }
      queued = -1;
      queueTried = false;
    }
    if (!queueTried && status.playing != 0 && status.queuedStreams == 0 &&
        window.ItemCount() > 0 && NearTheEnd(engine)) {
      queueTried = true;
      std::u16string next;
      std::string nextNarrow;
      const int32_t n = window.ItemCount();
      int32_t index = order.Next(playing, n);
      // An item that does not open (gone, damaged, without audio) is passed over here, so
      // the one after it still follows without a gap; an item of another rate ends the
      // search: it opens after this one.
      for (int32_t tries = 0; index >= 0 && tries < n; ++tries) {
        if (!window.ItemText(index, next) || !ToNarrowPath(next, nextNarrow)) break;
        EngineCall call(window, "the engine's QueueFile");
        if (engine.QueueFile(nextNarrow.c_str(), kFormatAuto)) {
          queued = index;
          break;
        }
        if (std::string(engine.LastErrorText()) == "Sample rate is not matching.") {
          rateChange = true;
          break;
        }
        const int32_t after = order.Next(index, n, true);
        if (after == index || after == playing) break;
        index = after;
      }
    }
    if (!window.Sleep(rateChange ? kRateChangePollMs : kDriverPollMs)) return PassEnd::Shutdown;
  }
  followRemovals();
  current = following(false);
  {
    EngineCall call(window, "the engine's CloseStream");
    engine.CloseStream();
  }
  if (rateChange) return window.StopRequested() ? PassEnd::Shutdown : PassEnd::Next;
  return window.Sleep(kDriverPollMs) ? PassEnd::Next : PassEnd::Shutdown;
}

void Release(DriverWindow& window, VOdor* engine) {
  window.StoreEngine(nullptr);  // waits for a user command still calling it
  EngineCall call(window, "the engine's ReleaseEngine");
  engine->ReleaseEngine();
}

}  // namespace

uint32_t PlaybackDriver(DriverWindow* window, EngineFactory createEngine) {
  if (!window || !createEngine) return 0;
  PlayOrder inOrder;
  PlayOrder& order = window->Order() ? *window->Order() : inOrder;
  int32_t current = kFromStart;
  std::u16string text;
  text.reserve(kPathUnits);
  int32_t failedInRow = 0;  // items that did not open since the last one that did
  for (;;) {
    // Creating: also after an item that did not open, which drops any request.
    window->ResetRequestedIndex();
    VOdor* engine = nullptr;
    {
      EngineCall call(*window, "the making of an engine");
      engine = createEngine();
    }
    window->StoreEngine(engine);
    if (!engine) return 0;
    if (const int32_t v = window->VolumePercent(); v != 100) engine->SetSoftwareVolume(v, v);
    int32_t gainMode = 0, preamp = 0;
    window->ReplayGain(&gainMode, &preamp);
    if (gainMode != 0 || preamp != 0) {
      engine->SetReplayGainMode(gainMode);
      engine->SetReplayGainPreamp(preamp);
    }
    for (;;) {
      bool opened = false;
      int32_t listed = 0;
      PassEnd end = window->StopRequested()
                        ? PassEnd::Shutdown
                        : RunPass(*engine, *window, order, current, text, opened, listed);
      if (opened) failedInRow = 0;
      if (end == PassEnd::Next) continue;
      Release(*window, engine);
      if (end == PassEnd::Shutdown) return 0;
      // Open failed: a new engine at once, unless a whole round has failed.
      if (++failedInRow >= listed) {
        failedInRow = 0;
        if (!window->Sleep(kFailedRoundPauseMs)) return 0;
      }
      break;
    }
  }
}

}  // namespace lyra
