#pragma once
// What the playback driver needs of the main window and of the state it shares with the
// user-interface thread. CMainDlg implements it; tests fake it.
//
// Threads: every operation is called from the driver thread and must be safe against the
// user-interface thread working at the same time. None of them blocks on the UI thread.
#include <cstdint>
#include <string>

namespace lyra {

class PlayOrder;
class RasterWindow;
class VOdor;

// The driver's copy of the tray record: filled afresh for every update.
struct TrayIconData {
  uint32_t id = 0;
  std::u16string tip;  // at most kTrayTipUnits - 1 units
};

class DriverWindow {
 public:
  virtual ~DriverWindow() = default;

  // The playlist as the user-interface thread last left it.
  virtual int32_t ItemCount() = 0;
  // Text of item index, cut to kPathUnits - 1 units; false when there is no such item
  // (the list changed since ItemCount).
  virtual bool ItemText(int32_t index, std::u16string& text) = 0;

  // Queued to the user-interface thread; never block.
  virtual void SetTitle(const std::u16string& title) = 0;
  virtual void ModifyTray(const TrayIconData& record) = 0;

  // The spectrum control; its client size is read afresh before every paint. Null when
  // there is nothing to paint into.
  virtual RasterWindow* SpectrumWindow() = 0;

  // Pauses ms milliseconds. Returns false when the driver must end now (shutdown).
  virtual bool Sleep(uint32_t ms) = 0;
  virtual bool StopRequested() = 0;

  // m_engine: the driver stores a new engine, or null before it releases one. Storing
  // waits until no user command is inside a call on the old engine.
  virtual void StoreEngine(VOdor* engine) = 0;
  // m_requestedIndex: the pending request (-1 when none), taken and reset in one step.
  virtual int32_t TakeRequestedIndex() = 0;
  virtual void ResetRequestedIndex() = 0;

  // The item the driver is opening now (-1: none); queued to the UI thread like the title.
  virtual void SetPlayingItem(int32_t index) { (void)index; }
  // What decides the item after the one playing (the user's play mode); null: the list
  // in order, endlessly.
  virtual PlayOrder* Order() { return nullptr; }
  // Rows removed from the list since the last call move each of the count indices given
  // past them: an index of a removed row becomes the row that followed it.
  virtual void FollowRemovals(int32_t* indices, size_t count) {
    (void)indices;
    (void)count;
  }
  // Where item index is to start playing (ms; the position kept from the last run), once.
  virtual uint32_t TakeStartPosition(int32_t index) {
    (void)index;
    return 0;
  }
  // The software volume the user chose (percent), for every engine the driver makes.
  virtual int32_t VolumePercent() { return 100; }
  // The level matching the user chose (a ReplayGainMode and the preamp in hundredths of
  // dB), for every engine the driver makes.
  virtual void ReplayGain(int32_t* mode, int32_t* preampHundredths) { *mode = 0, *preampHundredths = 0; }

  // The engine call the driver is making now (a static text), or null between calls:
  // what a shutdown that does not finish reports it was waiting for.
  virtual void NoteEngineCall(const char* call) { (void)call; }
};

}  // namespace lyra
