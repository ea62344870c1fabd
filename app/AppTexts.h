#pragma once
// The player's fixed texts, command ids and limits. The interface is Simplified Chinese;
// every text here is shown exactly as it stands.
#include <cstdint>

namespace lyra {

// Window-menu / menu-bar commands.
enum CommandId : uint32_t {
  kCmdOk = 1,              // Enter key: close
  kCmdCancel = 2,          // Escape, close box, tray menu: close
  kCmdTogglePlaylist = 199,
  kCmdAddFolder = 200,
  kCmdAddMusic = 201,
  kCmdClear = 202,
  kCmdPlayMode = 203,      // the submenu of the play modes below
  kCmdPlayNext = 204,
  kCmdPauseResume = 205,
  kCmdModeListLoop = 220,  // the play modes, in PlayOrder::Mode's order
  kCmdModeRepeatOne = 221,
  kCmdModeShuffle = 222,
  kCmdModeOnce = 223,
  kCmdAbout = 57664,
  kCmdMinimize = 0xF020,   // the platform's Minimize
};

constexpr uint32_t kTrayIconId = 128;

// Playlist: paths are read back and dropped in buffers of this many UTF-16 units,
// terminator included (sized for Linux paths).
constexpr int32_t kPathUnits = 4096;
// The open-file dialog's result buffer, in UTF-16 units.
constexpr int32_t kOpenFileResultUnits = 26001;
// The tray tip, terminator included.
constexpr int32_t kTrayTipUnits = 128;
// Pause of the playback driver between polls and after each close.
constexpr uint32_t kDriverPollMs = 300;

constexpr char16_t kTextTitle[] = u"Lyrabox";
constexpr char16_t kTextTitlePrefix[] = u"Lyrabox -- ";
constexpr char16_t kTextHidePlaylist[] = u"隐藏播放列表";
constexpr char16_t kTextShowPlaylist[] = u"显示播放列表";
constexpr char16_t kTextAddFolder[] = u"添加目录";
constexpr char16_t kTextAddMusic[] = u"添加音乐";
constexpr char16_t kTextClear[] = u"清除音乐";
constexpr char16_t kTextPlayMode[] = u"播放模式";
constexpr char16_t kTextPlayNext[] = u"播放下一首";
constexpr char16_t kTextPauseResume[] = u"暂停/继续";
constexpr char16_t kTextPause[] = u"暂停播放";
constexpr char16_t kTextResume[] = u"继续播放";
constexpr char16_t kTextModeListLoop[] = u"列表循环";
constexpr char16_t kTextModeRepeatOne[] = u"单曲循环";
constexpr char16_t kTextModeShuffle[] = u"随机播放";
constexpr char16_t kTextModeOnce[] = u"顺序播放";
constexpr char16_t kTextAbout[] = u"关于";
constexpr char16_t kTextExit[] = u"退出程序";
constexpr char16_t kTextColumn[] = u"歌曲名称";
// The playlist row's context menu.
constexpr char16_t kTextRowPlay[] = u"播放";
constexpr char16_t kTextRowRemove[] = u"从列表中删除";
constexpr char16_t kTextRowOpenFolder[] = u"打开所在文件夹";
constexpr int kColumnWidth = 186;
constexpr char16_t kTextTooManyFiles[] = u"文件选择过多!请重新选择文件";
constexpr char16_t kTextTooManyFilesCaption[] = u"提示信息";
constexpr char16_t kTextAlreadyRunning[] = u"程序已经在运行中，不能重复启动！";
constexpr char16_t kTextAlreadyRunningCaption[] = u"提示";
// The open-file dialog's first filter, before its patterns (every playable extension).
constexpr char16_t kTextMusicFilter[] = u"Music Files";
constexpr char16_t kTextAllFilter[] = u"All Files (*.*)";
constexpr char16_t kTextAboutCaption[] = u"About";

// One entry of a menu: id 0 is a separator.
struct MenuEntry {
  uint32_t id;
  const char16_t* text;
};

// The window menu, in order.
constexpr MenuEntry kWindowMenu[] = {
    {0, nullptr},
    {kCmdTogglePlaylist, kTextHidePlaylist},
    {kCmdAddFolder, kTextAddFolder},
    {kCmdAddMusic, kTextAddMusic},
    {kCmdClear, kTextClear},
    {kCmdPlayMode, kTextPlayMode},
    {kCmdPlayNext, kTextPlayNext},
    {kCmdPauseResume, kTextPauseResume},
    {0, nullptr},
    {kCmdAbout, kTextAbout},
};

// The submenu of entry 203, one entry per play mode (one of them ticked).
constexpr MenuEntry kPlayModeMenu[] = {
    {kCmdModeListLoop, kTextModeListLoop},
    {kCmdModeRepeatOne, kTextModeRepeatOne},
    {kCmdModeShuffle, kTextModeShuffle},
    {kCmdModeOnce, kTextModeOnce},
};

// The tray icon's right-click menu.
constexpr MenuEntry kTrayMenu[] = {
    {kCmdCancel, kTextExit},
};

// Geometry of the main window in dialog units (4 per average character width, 8 per
// character height): the playlist takes the left 136 of 443, the spectrum the rest.
constexpr int kDialogWidthDu = 443;
constexpr int kDialogHeightDu = 234;
constexpr int kListWidthDu = 136;
constexpr int kAboutWidthDu = 187;
constexpr int kAboutHeightDu = 102;

}  // namespace lyra
