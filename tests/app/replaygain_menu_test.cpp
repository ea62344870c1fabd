// The 音量均衡 submenu: its entries, the check marks and the preamp text, the mode and
// preamp handed to the engine playing and to every engine the driver makes later.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "app/CMainDlg.h"
#include "app/GainMenu.h"
#include "common/wait.h"
#include "tests/app/DlgProbe.h"
#include "tests/app/FakeEngine.h"
#include "tests/app/FakeView.h"

namespace lyra::test {
namespace {

class GainView final : public FakeView {
 public:
  void BuildSubmenu(const char16_t* t, const MenuEntry* e, size_t n) override {
    title = t;
    entries.assign(e, e + n);
  }
  void SetMenuChecked(uint32_t id, bool on) override { checked[id] = on; }
  std::u16string title;
  std::vector<MenuEntry> entries;
  std::map<uint32_t, bool> checked;
};

// The miniature engine, recording the level settings it is given.
class GainEngine final : public StubEngine {
 public:
  static std::mutex m;
  struct Setting {
    int engine, mode, preamp;
  };
  static std::vector<Setting> settings;  // every engine's mode and preamp calls, in order
  static int made;
  static VOdor* Create() {
    std::lock_guard<std::mutex> l(m);
    return new GainEngine(++made);
  }
  explicit GainEngine(int serial) : serial_(serial) {}
  int SetReplayGainMode(int mode) override {
    std::lock_guard<std::mutex> l(m);
    settings.push_back({serial_, mode, -99999});
    return 1;
  }
  int SetReplayGainPreamp(int preamp) override {
    std::lock_guard<std::mutex> l(m);
    if (!settings.empty()) settings.back().preamp = preamp;
    return 1;
  }
  const int serial_;
  int LoadFile(const char*, int) override { return 0; }  // every item fails: a new engine each round
  void ReleaseEngine() override { delete this; }
};
std::mutex GainEngine::m;
std::vector<GainEngine::Setting> GainEngine::settings;
int GainEngine::made = 0;

TEST(GainMenu, EntriesChecksAndTheEngines) {
  GainView view;
  auto dlg = std::make_unique<CMainDlg>(view, GainEngine::Create);
  ASSERT_TRUE(dlg->OnInitDialog());
  EXPECT_EQ(view.title, u"音量均衡");
  ASSERT_EQ(view.entries.size(), std::size(kGainMenu));
  EXPECT_EQ(std::u16string(view.entries[0].text), u"关闭");
  EXPECT_EQ(std::u16string(view.entries[1].text), u"按曲目");
  EXPECT_EQ(std::u16string(view.entries[2].text), u"按专辑");
  EXPECT_TRUE(view.checked[kCmdGainOff]);
  EXPECT_FALSE(view.checked[kCmdGainTrack]);
  EXPECT_EQ(std::u16string(view.entries[4].text), u"预放大：0 dB");
  EXPECT_TRUE(view.menuTexts.empty());
  // The window menu itself is as it was.
  EXPECT_EQ(view.menu.size(), std::size(kWindowMenu));

  // Off by default: the driver's engines get no setting.
  ASSERT_TRUE(WaitFor([&] { return dlg->WithEngine([](VOdor&) {}); }));
  {
    std::lock_guard<std::mutex> l(GainEngine::m);
    EXPECT_TRUE(GainEngine::settings.empty());
  }
  EXPECT_TRUE(dlg->OnSysCommand(kCmdGainAlbum));
  EXPECT_TRUE(view.checked[kCmdGainAlbum]);
  EXPECT_FALSE(view.checked[kCmdGainOff]);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(dlg->OnSysCommand(kCmdGainPreampUp));
  EXPECT_TRUE(dlg->OnSysCommand(kCmdGainPreampDown));
  EXPECT_EQ(view.MenuText(kCmdGainPreampShow), u"预放大：+2 dB");
  EXPECT_EQ(CMainDlgProbe::ReplayGainMode(*dlg), kReplayGainAlbum);
  EXPECT_EQ(CMainDlgProbe::ReplayGainPreamp(*dlg), 200);
  // The preamp stops at the engine's range.
  for (int i = 0; i < 40; ++i) dlg->OnSysCommand(kCmdGainPreampDown);
  EXPECT_EQ(CMainDlgProbe::ReplayGainPreamp(*dlg), kReplayGainMinHundredths);
  EXPECT_EQ(view.MenuText(kCmdGainPreampShow), u"预放大：-15 dB");
  EXPECT_TRUE(dlg->OnSysCommand(kCmdGainTrack));
  EXPECT_TRUE(dlg->OnSysCommand(kCmdGainPreampShow));  // a label: nothing happens
  // The engine playing took each change; engines made from now on start with the choice
  // (the items fail to open, so the driver keeps making new ones).
  int current = 0;
  {
    std::lock_guard<std::mutex> l(GainEngine::m);
    ASSERT_FALSE(GainEngine::settings.empty());
    current = GainEngine::settings.back().engine;
    EXPECT_EQ(GainEngine::settings.back().mode, kReplayGainTrack);
    EXPECT_EQ(GainEngine::settings.back().preamp, -1500);
  }
  dlg->AppendItems({u"/music/a.mp3"});
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> l(GainEngine::m);
    for (const auto& s : GainEngine::settings)
      if (s.engine > current && s.mode == kReplayGainTrack && s.preamp == -1500) return true;
    return false;
  }));
  dlg->Shutdown();
}

}  // namespace
}  // namespace lyra::test
