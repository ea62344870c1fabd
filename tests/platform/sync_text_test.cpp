/*
 * Exercises a re-entrant lock, auto-reset and manual-reset events, a rounding multiply-divide and
 * the conversions between UTF-8 and UTF-16. The tests share no state: each builds its own objects
 * and can run alone or in any order. The threaded ones put a second thread against the test's own
 * and join it before they end. The conversion tests mostly go there and back and compare bytes, so
 * a loss in either direction shows.
 */
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/MulDiv.h"
#include "platform/Sync.h"
#include "platform/Text.h"

using namespace lyra;

TEST(CriticalSection, OwnerMayEnterAgainOthersWait) {
  CriticalSection cs;
  cs.Enter();
  cs.Enter();  // re-entrant
  std::atomic<bool> got{false};
  std::thread other([&] {
    cs.Enter();
    got = true;
    cs.Leave();
  });
  // Gives the other thread time to reach Enter. If it starts late the check still passes, so a
  // slow machine cannot make this fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(got.load());
  cs.Leave();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(got.load());  // still held once
  cs.Leave();
  other.join();
  EXPECT_TRUE(got.load());
}

TEST(Event, AutoResetReleasesOneWaitThenTurnsOff) {
  Event e(false, false);
  EXPECT_FALSE(e.Wait(0));
  e.Set();
  EXPECT_TRUE(e.Wait(0));
  EXPECT_FALSE(e.Wait(0));
}

TEST(Event, ManualResetStaysSetUntilReset) {
  Event e(true, true);
  EXPECT_TRUE(e.Wait(0));
  EXPECT_TRUE(e.Wait(0));
  e.Reset();
  EXPECT_FALSE(e.Wait(5));
}

TEST(Event, WakesAWaiterOnAnotherThread) {
  Event e;
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    e.Set();
  });
  // The limit only bounds a lost wake-up, which then fails the test instead of hanging it.
  EXPECT_TRUE(e.Wait(5000));
  t.join();
}

TEST(MulDiv, RoundsHalvesAwayFromZero) {
  struct Case { int32_t a, b, c, want; };
  const Case cases[] = {
      {10, 3, 4, 8},        // 7.5 -> 8
      {-10, 3, 4, -8},      // -7.5 -> -8
      {10, -3, 4, -8},
      {-10, -3, -4, -8},    // 30 / -4 = -7.5
      {7, 1, 3, 2},         // 2.33 -> 2
      {8, 1, 3, 3},         // 2.67 -> 3
      {44100, 50, 1000, 2205},
      {2000000000, 2, 4, 1000000000},  // needs the 64-bit intermediate
      {1, 1, 0, -1},        // zero divisor
      {2000000000, 2000000000, 1, -1},  // does not fit
  };
  for (const Case& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
}

TEST(Text, Utf8AndUtf16AgreeOnValidText) {
  const std::string utf8 = "Lyrabox -- /音乐/歌.mp3 \xF0\x9F\x8E\xB5";
  std::u16string wide = Utf8ToUtf16(utf8);
  EXPECT_EQ(wide.substr(0, 11), u"Lyrabox -- ");
  // The prefix takes units 0 to 10 and the slash unit 11, so the first Chinese character is unit
  // 12.
  EXPECT_EQ(wide[12], u'音');
  EXPECT_EQ(wide.back(), 0xDFB5);  // low half of the surrogate pair for U+1F3B5
  EXPECT_EQ(Utf16ToUtf8(wide), utf8);
}

TEST(Text, EveryByteStringRoundTrips) {
  // Lengths are given because a plain literal would stop at the zero byte in the last case.
  const std::string cases[] = {
      std::string("\xFF\xFE latin1 caf\xE9", 15),
      std::string("\xC0\xAF"),               // overlong slash
      std::string("\xED\xA0\x80"),           // encoded surrogate
      std::string("\xE4\xB8"),               // cut sequence
      std::string("\xF4\x90\x80\x80"),       // past U+10FFFF
      std::string("a\0b", 3),
  };
  for (const std::string& c : cases) {
    std::u16string w = Utf8ToUtf16(c);
    EXPECT_EQ(Utf16ToUtf8(w), c);
  }
  std::u16string w = Utf8ToUtf16("\xE9");
  ASSERT_EQ(w.size(), 1u);
  // A byte that is not valid UTF-8 becomes 0xDC00 plus its value, a lone low surrogate. Valid text
  // never yields one, so the way back can restore the byte.
  EXPECT_EQ(w[0], 0xDCE9);
  // All 256 single bytes.
  for (int b = 0; b < 256; ++b) {
    std::string s(1, static_cast<char>(b));
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s) << b;
  }
}

TEST(Text, BoundedCopyNeverSplitsACharacter) {
  const char16_t* text = u"ab音乐";  // 2 + 3 + 3 bytes
  char buf[8];
  // Five bytes and the terminator use 6 of 8; the next character would need 9. The result leaves
  // out the terminator.
  EXPECT_EQ(Utf16ToUtf8Bounded(text, buf, sizeof buf), 5u);  // "ab音" + terminator fits, 乐 not
  EXPECT_STREQ(buf, "ab\xE9\x9F\xB3");
  char big[16];
  EXPECT_EQ(Utf16ToUtf8Bounded(text, big, sizeof big), 8u);
  char one[1];
  EXPECT_EQ(Utf16ToUtf8Bounded(text, one, 1), 0u);
  EXPECT_EQ(one[0], '\0');
}
