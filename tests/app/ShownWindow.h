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

class ShownWindowTest : public ::testing::Test {
 protected:
  // `items` go into the playlist before the dialog opens.
  void Show(EngineFactory factory, std::vector<std::u16string> items = {}) {
    window = std::make_unique<CMainWindow>();
    dlg = std::make_unique<CMainDlg>(*window, factory);
    window->Attach(dlg.get());
    if (!items.empty()) dlg->AppendItems(std::move(items));
    ASSERT_TRUE(dlg->OnInitDialog());
    window->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    if (dlg) dlg->Shutdown();
    if (window) window->Detach();
    dlg.reset();
    window.reset();
  }

  std::unique_ptr<CMainWindow> window;
  std::unique_ptr<CMainDlg> dlg;
};

}  // namespace lyra::test
