#pragma once
// Which list item plays next: the play modes of the player, apart from any toolkit.
//
// Threads: the playback driver asks it for the next item and tells it what started; the
// user-interface thread changes the mode and asks for the next or previous item of a skip.
// Every call takes the object's own lock, so the two never see a half-made shuffle.
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

namespace lyra {

class PlayOrder {
 public:
  // The play modes; their numbers are what is stored.
  enum class Mode : int32_t {
    ListLoop = 0,   // the list in order, endlessly
    RepeatOne = 1,  // the item playing, again and again
    Shuffle = 2,    // every item once in a random order, then a new order
    Once = 3,       // the list in order, then stop
  };
  // A stored number back to its mode; nullopt for a number no mode has.
  static std::optional<Mode> ModeFromNumber(int32_t number);

  PlayOrder();
  explicit PlayOrder(uint32_t seed);
  PlayOrder(const PlayOrder&) = delete;
  PlayOrder& operator=(const PlayOrder&) = delete;

  void SetMode(Mode mode);
  Mode GetMode() const;

  // The item to play after item `after` (-1: nothing has played yet) in a list of count
  // items, or -1 when playing stops here (once, after the last item; or an empty list).
  // skip: the user asked for the next item, which moves on from an item repeated.
  // Asking again without a Started in between gives the same answer, so the driver may
  // queue the item early and still play that one.
  int32_t Next(int32_t after, int32_t count, bool skip = false);
  // The item before `before`, for the user's "previous": in shuffle the one played
  // before it in this pass.
  int32_t Previous(int32_t before, int32_t count);
  // Item index of a list of count items starts playing (by the order or by the user's
  // choice); a shuffle pass counts it as played.
  void Started(int32_t index, int32_t count);
  // Rows were removed from the list (their numbers before, ascending): a shuffle pass
  // forgets them and renumbers the rest, keeping what was played.
  void RowsRemoved(const std::vector<int32_t>& rows);

 private:
  void Sync(int32_t count);               // the pass fits a list of count items
  std::vector<int32_t> NewPass(int32_t count, int32_t avoidFirst);
  int32_t PositionInPass(int32_t index) const;

  mutable std::mutex m_lock;
  Mode m_mode = Mode::ListLoop;
  std::mt19937 m_random;
  // Shuffle: the order of this pass, the place in it of the item playing (-1: none yet),
  // and the next pass once it has been asked for.
  std::vector<int32_t> m_pass;
  int32_t m_at = -1;
  std::vector<int32_t> m_nextPass;
};

}  // namespace lyra
