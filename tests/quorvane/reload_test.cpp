// A change of the settings file reaches programs that are already running:
// the library notices it within about a second.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "traffic.h"

using namespace qvtest;

namespace {

// Whether a new connection's request for a banned host gets the block page.
bool Blocked(unsigned short port) {
  Client c;
  if (c.Connect(port) != 0) return false;
  if (c.Send("GET / HTTP/1.1\r\nHost: www.beeg.com\r\n\r\n") != 0) return false;
  int err = 0;
  return c.Receive(12, &err) == "HTTP/1.1 403";
}

// Polls for up to three seconds; the library promises one.
bool BecomesBlocked(unsigned short port, bool blocked) {
  for (ULONGLONG start = GetTickCount64(); GetTickCount64() - start < 3000; Sleep(50))
    if (Blocked(port) == blocked) return true;
  return false;
}

TEST(SettingsChange, ReachesTheRunningProgram) {
  const std::string on = SettingsWith("Enable adult filter:1\r\n");
  const std::string off = SettingsWith("Enable adult filter:0\r\n");  // the same length as on
  ASSERT_EQ(on.size(), off.size());
  struct Step {
    const char* what;
    const std::string* text;  // null: the file removed
    bool blocked;
  } steps[] = {
      {"switched on", &on, true},
      {"switched off, same size", &off, false},
      {"on again", &on, true},
      {"file removed", nullptr, false},
      {"file back", &on, true},
  };
  Server server;
  UseSettings(off);
  ASSERT_FALSE(Blocked(server.port()));
  for (const Step& s : steps) {
    ChangeSettings(s.text ? *s.text : std::string());
    EXPECT_TRUE(BecomesBlocked(server.port(), s.blocked)) << s.what;
  }
  long socks = 0, ops = 0;
  SettledLibraryCounts(&socks, &ops);
  EXPECT_EQ(socks, 0);
}

// Under load, many threads deciding connections all the time, a flip of
// the settings still reaches new connections within a second, also one
// written just after the library looked at the file.
TEST(SettingsChange, ReachesTheRunningProgramUnderLoadWithinASecond) {
  const std::string on = SettingsWith("Enable adult filter:1\r\n");
  const std::string off = SettingsWith("Enable adult filter:0\r\n");
  Server server;
  UseSettings(off);
  ASSERT_FALSE(Blocked(server.port()));
  std::atomic<bool> stop{false};
  std::vector<std::thread> load;
  for (int i = 0; i < 32; ++i)
    load.emplace_back([&] {
      while (!stop) Blocked(server.port());
    });
  for (int flip = 0; flip < 6; ++flip) {
    const bool blocked = flip % 2 == 0;
    ChangeSettings(blocked ? on : off);
    // Seen: by a connection begun within the second (waited for longer,
    // so that the next flip starts from this one).
    const ULONGLONG start = GetTickCount64();
    ULONGLONG begun = start;
    bool seen = false;
    while (!seen && (begun = GetTickCount64()) - start < 5000) {
      seen = Blocked(server.port()) == blocked;
      if (!seen) Sleep(20);
    }
    EXPECT_TRUE(seen && begun - start < 1000) << "flip " << flip << " seen by a connection begun "
                                              << begun - start << " ms after the write";
    printf("flip %d: seen by a connection begun %llu ms after the write\n", flip,
           static_cast<unsigned long long>(begun - start));
    // The next flip is written at once: just after the library looked.
  }
  stop = true;
  for (std::thread& t : load) t.join();
}

}  // namespace
