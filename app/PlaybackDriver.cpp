#include "app/PlaybackDriver.h"

#include "app/AppTexts.h"
#include "app/DriverWindow.h"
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

void Paint(VOdor& engine, DriverWindow& window) {
  RasterWindow* target = window.SpectrumWindow();
  // Minimised or hidden to the tray: neither analyse nor paint what nobody sees.
  if (!target || !target->Visible()) return;
  // Read afresh: the playlist toggle resizes the control between paints.
  engine.PaintSpectrum(target, 0, 0, target->ClientWidth(), target->ClientHeight());
}

enum class PassEnd { Next, OpenFailed, Shutdown };

// Steps 2 to 16 of one pass with an engine. current is the index the pass plays.
PassEnd RunPass(VOdor& engine, DriverWindow& window, int32_t& current, std::u16string& text) {
  engine.SetSpectrumOption(2, 2);
  engine.SetSpectrumOption(4, 1);
  Paint(engine, window);

  const int32_t count = window.ItemCount();
  if (count <= 0) {
    current = 0;  // a pending request waits for the list to fill again
    return window.Sleep(kDriverPollMs) ? PassEnd::Next : PassEnd::Shutdown;
  }
  int32_t requested = window.TakeRequestedIndex();
  if (requested >= 0) current = requested % count;
  // The list was cleared and refilled with fewer items since the last pass.
  if (current >= count) current = 0;

  if (!window.ItemText(current, text)) return PassEnd::Next;  // changed under us: re-read
  current = (current + 1) % count;

  std::u16string title = kTextTitlePrefix + text;
  window.SetTitle(title);
  TrayIconData tray;
  tray.id = kTrayIconId;
  tray.tip = ShortenTrayTip(title);
  window.ModifyTray(tray);

  std::string narrow;
  if (!ToNarrowPath(text, narrow) || !engine.LoadFile(narrow.c_str(), kFormatAuto))
    return PassEnd::OpenFailed;
  if (window.StopRequested()) return PassEnd::Shutdown;
  engine.StartPlayback();

  for (;;) {
    PlaybackStatus status{};
    engine.QueryStatus(&status);
    if (status.playing != 0) {
      Paint(engine, window);
    } else if (status.paused == 0) {
      break;  // stopped by the user, played to its end, or never started
    }
    if (!window.Sleep(kDriverPollMs)) return PassEnd::Shutdown;
  }
  engine.CloseStream();
  return window.Sleep(kDriverPollMs) ? PassEnd::Next : PassEnd::Shutdown;
}

void Release(DriverWindow& window, VOdor* engine) {
  window.StoreEngine(nullptr);  // waits for a user command still calling it
  engine->ReleaseEngine();
}

}  // namespace

uint32_t PlaybackDriver(DriverWindow* window, EngineFactory createEngine) {
  if (!window || !createEngine) return 0;
  int32_t current = 0;
  std::u16string text;
  text.reserve(kPathUnits);
  for (;;) {
    // Creating: also after an item that did not open, which drops any request.
    window->ResetRequestedIndex();
    VOdor* engine = createEngine();
    window->StoreEngine(engine);
    if (!engine) return 0;
    for (;;) {
      PassEnd end = window->StopRequested() ? PassEnd::Shutdown
                                            : RunPass(*engine, *window, current, text);
      if (end == PassEnd::Next) continue;
      Release(*window, engine);
      if (end == PassEnd::Shutdown) return 0;
      break;  // open failed: a new engine at once, without a pause
    }
  }
}

}  // namespace lyra
