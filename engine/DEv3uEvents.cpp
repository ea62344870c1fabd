// The event callback: every event is queued by whichever engine thread sees it and
// delivered on the engine's one notification thread, which holds no engine lock while
// it calls out, so a callback may call the engine (except ReleaseEngine).
#include <system_error>

#include "engine/DEv3u.h"
#include "engine/EngineErrorTable.h"

namespace lyra {

void DEv3u::PostEvent(uint32_t message, uint32_t param1, uint32_t param2) {
  std::lock_guard<std::mutex> lock(eventLock);
  if (!eventCallback || !(eventMask & message) || eventStop) return;
  try {
    events.push_back(EventNote{message, param1, param2});
  } catch (...) {
    return;  // a lost notice, never a failed playback
  }
  eventWake.notify_one();
}

void DEv3u::EventThread() {
  std::unique_lock<std::mutex> lock(eventLock);
  for (;;) {
    eventWake.wait(lock, [this] { return eventStop || !events.empty(); });
    if (eventStop) return;
    const EventNote note = events.front();
    events.pop_front();
    const EngineEventCallback callback = eventCallback;
    void* const user = eventUser;
    // The mask may have changed since the notice was queued.
    if (!callback || !(eventMask & note.message)) continue;
    lock.unlock();
    callback(this, user, note.message, note.param1, note.param2);
    lock.lock();
  }
}

void DEv3u::StopEventThread() {
  {
    std::lock_guard<std::mutex> lock(eventLock);
    eventStop = true;
    eventCallback = nullptr;
    events.clear();
  }
  eventWake.notify_all();
  if (eventThread.joinable()) {
    if (eventThread.get_id() == std::this_thread::get_id()) {
      eventThread.detach();  // unregistered from inside a callback: it ends on return
    } else {
      eventThread.join();
    }
  }
  eventThreadId.store(std::thread::id());
  std::lock_guard<std::mutex> lock(eventLock);
  eventStop = false;
}

int DEv3u::SetEventCallback(EngineEventCallback callback, uint32_t messageMask, void* user) {
  SetErrorCode(kErrNone);
  const bool onEventThread = eventThreadId.load() == std::this_thread::get_id();
  if (!callback) {
    if (onEventThread) {
      // Joining itself would hang: the thread stays and idles until a new
      // registration or ReleaseEngine.
      std::lock_guard<std::mutex> lock(eventLock);
      eventCallback = nullptr;
      eventMask = 0;
      eventUser = nullptr;
      events.clear();
      return 1;
    }
    StopEventThread();
    std::lock_guard<std::mutex> lock(eventLock);
    eventMask = 0;
    eventUser = nullptr;
    return 1;
  }
  std::lock_guard<std::mutex> lock(eventLock);
  eventCallback = callback;
  eventMask = messageMask;
  eventUser = user;
  if (!eventThread.joinable()) {
    try {
      eventThread = std::thread(&DEv3u::EventThread, this);
    } catch (const std::system_error&) {
      eventCallback = nullptr;
      SetErrorCode(kErrThreadCreation);
      return 0;
    }
    eventThreadId.store(eventThread.get_id());
  }
  return 1;
}

}  // namespace lyra
