#pragma once
// The 音量均衡 submenu: level matching by ReplayGain (off, by track, by album) and the
// preamp for tagged files, in 1 dB steps within the engine's range. The choice applies to
// the item playing at once and to every engine the driver makes after it.
#include <cstdint>

#include "app/AppTexts.h"

namespace lyra {

enum GainCommandId : uint32_t {
  kCmdGainOff = 220,
  kCmdGainTrack = 221,
  kCmdGainAlbum = 222,
  kCmdGainPreampUp = 223,
  kCmdGainPreampDown = 224,
  kCmdGainPreampShow = 225,  // shows the preamp; does nothing
};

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
