// The 音量均衡 submenu of the main dialog: level matching by ReplayGain.
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/CMainDlg.h"
#include "app/GainMenu.h"
#include "engine/VOdor.h"

namespace lyra {

namespace {

// Keeps the ReplayGain mode and preamp in two members and mirrors them in a submenu and in the
// engine. A menu command goes through OnGainCommand to SetReplayGain, which checks the values,
// stores them, passes them to the engine and redraws the entries. RestoreReplayGain only stores,
// so a menu shows restored values if it is built afterwards. The preamp is held in hundredths of a
// dB.
std::u16string PreampText(int32_t hundredths) {
  char s[32];
  // Zero gets no sign, whole values no decimals: 300 gives "+3 dB", -150 gives "-1.50 dB".
  if (hundredths == 0) std::snprintf(s, sizeof s, "0 dB");
  else if (hundredths % 100 == 0) std::snprintf(s, sizeof s, "%+d dB", hundredths / 100);
  else std::snprintf(s, sizeof s, "%+.2f dB", hundredths / 100.0);
  std::u16string text = kTextGainPreampPrefix;
  for (const char* p = s; *p; ++p) text += static_cast<char16_t>(*p);
  return text;
}

}  // namespace

void CMainDlg::BuildGainMenu() {
  // The entries must exist first: ticking or renaming an id without an action does nothing.
  m_view.BuildSubmenu(kTextGainMenu, kGainMenu, std::size(kGainMenu));
  const int32_t mode = m_gainMode.load();
  m_view.SetMenuChecked(kCmdGainOff, mode == kReplayGainOff);
  m_view.SetMenuChecked(kCmdGainTrack, mode == kReplayGainTrack);
  m_view.SetMenuChecked(kCmdGainAlbum, mode == kReplayGainAlbum);
  // The entry's own text says 0 dB.
  if (const int32_t preamp = m_gainPreamp.load(); preamp != 0)
    m_view.SetMenuText(kCmdGainPreampShow, PreampText(preamp));
}

bool CMainDlg::OnGainCommand(uint32_t id) {
  const int32_t mode = m_gainMode.load(), preamp = m_gainPreamp.load();
  switch (id) {
    case kCmdGainOff: SetReplayGain(kReplayGainOff, preamp); return true;
    case kCmdGainTrack: SetReplayGain(kReplayGainTrack, preamp); return true;
    case kCmdGainAlbum: SetReplayGain(kReplayGainAlbum, preamp); return true;
    // A step past the limit is clamped in SetReplayGain, so at the maximum nothing changes.
    case kCmdGainPreampUp: SetReplayGain(mode, preamp + kGainPreampStep); return true;
    case kCmdGainPreampDown: SetReplayGain(mode, preamp - kGainPreampStep); return true;
    case kCmdGainPreampShow: return true;
    default: return false;
  }
}

void CMainDlg::SetReplayGain(int32_t mode, int32_t preampHundredths) {
  if (mode < kReplayGainOff || mode > kReplayGainAlbum) return;
  const int32_t preamp = std::clamp(preampHundredths, kReplayGainMinHundredths, kReplayGainMaxHundredths);
  // Two separate statements, so that both exchanges run; joined by || the second would be skipped
  // whenever the mode changed.
  const bool modeChanged = m_gainMode.exchange(mode) != mode;
  const bool preampChanged = m_gainPreamp.exchange(preamp) != preamp;
  if (modeChanged || preampChanged) NoteChange();  // kept with the list
  // The stage takes the change from its next block: the item playing changes level at once.
  WithEngine([&](VOdor& engine) {
    engine.SetReplayGainMode(mode);
    engine.SetReplayGainPreamp(preamp);
  });
  // Needed even when nothing changed: clicking a ticked entry makes Qt untick it, and no action
  // group keeps these three exclusive.
  m_view.SetMenuChecked(kCmdGainOff, mode == kReplayGainOff);
  m_view.SetMenuChecked(kCmdGainTrack, mode == kReplayGainTrack);
  m_view.SetMenuChecked(kCmdGainAlbum, mode == kReplayGainAlbum);
  m_view.SetMenuText(kCmdGainPreampShow, PreampText(preamp));
}

void CMainDlg::RestoreReplayGain(int32_t mode, int32_t preampHundredths) {
  // The preamp is then dropped too, even if it is in range.
  if (mode < kReplayGainOff || mode > kReplayGainAlbum) return;  // a damaged value: the default
  m_gainMode.store(mode);
  m_gainPreamp.store(std::clamp(preampHundredths, kReplayGainMinHundredths, kReplayGainMaxHundredths));
}

void CMainDlg::ReplayGain(int32_t* mode, int32_t* preampHundredths) {
  *mode = m_gainMode.load();
  *preampHundredths = m_gainPreamp.load();
}

}  // namespace lyra
