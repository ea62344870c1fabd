#pragma once
// Waiting in the Qt tests while the event loop keeps running (queued titles, marks, timers).
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

namespace lyra::test {

// Runs the event loop until pred holds; false when ms passed first.
inline bool WaitUntil(const std::function<bool()>& pred, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents();
    QThread::msleep(5);
  }
  return true;
}

// Runs the event loop for ms.
inline void Settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QApplication::processEvents();
    QThread::msleep(5);
  }
}

}  // namespace lyra::test
