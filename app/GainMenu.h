#pragma once
// The 音量均衡 submenu: level matching by ReplayGain (off, by track, by album) and the
// preamp for tagged files, in 1 dB steps within the engine's range. The choice applies to
// the item playing at once and to every engine the driver makes after it.
#include <cstdint>

#include "app/AppTexts.h"

namespace lyra {

// After the play modes' ids (AppTexts.h): one dispatch serves both submenus.
enum GainCommandId : uint32_t {
  kCmdGainOff = 230,
  kCmdGainTrack = 231,
  kCmdGainAlbum = 232,
  kCmdGainPreampUp = 233,
  kCmdGainPreampDown = 234,
  kCmdGainPreampShow = 235,  // shows the preamp; does nothing
};
static_assert(static_cast<uint32_t>(kCmdGainOff) > static_cast<uint32_t>(kCmdModeOnce), "the level menu's ids follow the play modes'");

constexpr int32_t kGainPreampStep = 100;  // hundredths of dB

constexpr char16_t kTextGainMenu[] = u"音量均衡";
constexpr char16_t kTextGainOff[] = u"关闭";
constexpr char16_t kTextGainTrack[] = u"按曲目";
constexpr char16_t kTextGainAlbum[] = u"按专辑";
constexpr char16_t kTextGainPreampUp[] = u"预放大 +1 dB";
constexpr char16_t kTextGainPreampDown[] = u"预放大 -1 dB";
constexpr char16_t kTextGainPreampPrefix[] = u"预放大：";

constexpr MenuEntry kGainMenu[] = {
    {kCmdGainOff, kTextGainOff},
    {kCmdGainTrack, kTextGainTrack},
    {kCmdGainAlbum, kTextGainAlbum},
    {0, nullptr},
    {kCmdGainPreampShow, u"预放大：0 dB"},
    {kCmdGainPreampUp, kTextGainPreampUp},
    {kCmdGainPreampDown, kTextGainPreampDown},
};

}  // namespace lyra
