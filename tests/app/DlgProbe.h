#pragma once
// What the dialog's tests read of it beyond its public calls (no toolkit needed).
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "app/CMainDlg.h"

namespace lyra {

struct CMainDlgProbe {
  static bool HasEngine(CMainDlg& d) {
    std::lock_guard<std::mutex> lock(d.m_engineLock);
    return d.m_engine != nullptr;
  }
  static size_t PathIndexSize(const CMainDlg& d) { return d.m_pathIndex.size(); }
  static int32_t RequestedIndex(const CMainDlg& d) { return d.m_requestedIndex.load(); }
  static int32_t ReplayGainMode(const CMainDlg& d) { return d.m_gainMode.load(); }
  static int32_t ReplayGainPreamp(const CMainDlg& d) { return d.m_gainPreamp.load(); }
};

}  // namespace lyra
