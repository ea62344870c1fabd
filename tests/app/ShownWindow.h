#pragma once
// The main window and its dialog shown offscreen as the program shows them, closed in the
// program's order (the dialog shut down before the window lets it go), for the window tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "app/CMainDlg.h"
#include "app/CMainWindow.h"

namespace lyra::test {

// Window: CMainWindow or a test's subclass of it.
template <class Window>
class ShownWindowTestOf : public ::testing::Test {
 protected:
  // `items` go into the playlist before the dialog opens; `activate` makes the window the
  // active one, as a click on it would.
  void Show(EngineFactory factory, std::vector<std::u16string> items = {}, bool activate = false) {
    window = std::make_unique<Window>();
    dlg = std::make_unique<CMainDlg>(*window, factory);
    window->Attach(dlg.get());
    if (!items.empty()) dlg->AppendItems(std::move(items));
    ASSERT_TRUE(dlg->OnInitDialog());
    window->show();
    if (activate) window->activateWindow();
    QApplication::processEvents();
  }
  void TearDown() override {
    if (dlg) dlg->Shutdown();
    if (window) window->Detach();
    dlg.reset();
    window.reset();
  }

  std::unique_ptr<Window> window;
  std::unique_ptr<CMainDlg> dlg;
};

using ShownWindowTest = ShownWindowTestOf<CMainWindow>;

}  // namespace lyra::test
