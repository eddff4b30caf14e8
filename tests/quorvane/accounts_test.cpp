// Rules by account in a running program: the library takes the account of
// its process and judges by that account's profile. Wine has one user, so
// the test host plays the others; one case keeps the token's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "probeutil.h"
#include "traffic.h"

using namespace qvtest;

namespace {

const wchar_t kParent[] = L"S-1-5-21-1004336348-1177238915-682003330-1000";
const wchar_t kChild[] = L"S-1-5-21-1004336348-1177238915-682003330-1001";
const wchar_t kGuest[] = L"S-1-5-21-1004336348-1177238915-682003330-1002";  // no line of its own
const wchar_t kSystem[] = L"S-1-5-18";

std::string Narrow(const wchar_t* w) { return std::string(w, w + wcslen(w)); }

std::string Window(const std::string& prefix) {
  std::string lines = prefix + "Enable time limit:1\r\n";
  for (const char* day : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"})
    lines += prefix + day + "StartTime:07:00:00\r\n" + prefix + day + "EndTime:21:00:00\r\n";
  return lines;
}

// Profile 1: the adult filter off. Profile 2: on at high, and a window from
// 07:00 to 21:00. The parent is not filtered, the child follows profile 2.
std::string Family(int defaultProfile) {
  return SettingsWith("Enable log:1\r\nEnable adult filter:0\r\nProfile 2 name:Child\r\n"
                      "Profile 2 Enable adult filter:1\r\nProfile 2 Adult filter degree:1\r\n" +
                      Window("Profile 2 ") + "Default profile:" + std::to_string(defaultProfile) + "\r\nAccount:" +
                      Narrow(kParent) + "=0\r\nAccount:" + Narrow(kChild) + "=2\r\n");
}

enum class Met { kPass, kRefused, kDenied, kOther };

// A connection that sends a hello naming host.
Met Try(unsigned short port, const std::string& host) {
  Client c;
  const int rc = c.Connect(port);
  if (rc == WSAECONNREFUSED) return Met::kRefused;
  if (rc != 0) return Met::kOther;
  return c.Send(TlsHello(host)) == 0 ? Met::kPass : Met::kDenied;
}

// Whether the local time stands inside the 07:00 to 21:00 window; waits out
// the last seconds before a bound so that the answer holds for the test.
bool InsideWindow() {
  for (;;) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    const int s = t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
    const int toBound = s < 7 * 3600 ? 7 * 3600 - s : s <= 21 * 3600 ? 21 * 3600 + 1 - s : 86400 + 7 * 3600 - s;
    if (toBound > 60) return s >= 7 * 3600 && s <= 21 * 3600;
    Sleep(static_cast<DWORD>(toBound + 1) * 1000);
  }
}

class AccountsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    PlayAccount(nullptr);
    UseSettings("");
  }
};

TEST_F(AccountsTest, EachAccountGetsItsOwnVerdict) {
  Server server;
  const std::string family1 = Family(1), family2 = Family(2);
  // An older file: adult on, and every day's window a second twelve hours away.
  SYSTEMTIME now;
  GetLocalTime(&now);
  const std::string away = (now.wHour + 12) % 24 < 10 ? "0" + std::to_string((now.wHour + 12) % 24)
                                                       : std::to_string((now.wHour + 12) % 24);
  std::string older = "Enable adult filter:1\r\nAdult filter degree:1\r\nEnable time limit:1\r\n";
  for (const char* day : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"})
    older += std::string(day) + "StartTime:" + away + ":00:00\r\n" + day + "EndTime:" + away + ":00:00\r\n";
  const std::string olderAdult = SettingsWith(older);
  const bool inside = InsideWindow();
  const Met childAdult = inside ? Met::kDenied : Met::kRefused;
  const Met childPlain = inside ? Met::kPass : Met::kRefused;
  const struct {
    const char* what;
    const std::string& settings;
    const wchar_t* account;
    const char* host;
    Met met;
  } cases[] = {
      {"the parent: not filtered", family1, kParent, "www.beeg.com", Met::kPass},
      {"the child: adult at high, inside its window", family1, kChild, "www.beeg.com", childAdult},
      {"the child: a plain site, by its window", family1, kChild, "www.example.com", childPlain},
      {"an unassigned account: default profile 1, adult off", family1, kGuest, "www.beeg.com", Met::kPass},
      {"an account not learned: the default profile", family1, L"", "www.beeg.com", Met::kPass},
      {"SYSTEM on default profile 1", family1, kSystem, "www.beeg.com", Met::kPass},
      {"an unassigned account on default profile 2", family2, kGuest, "www.beeg.com", childAdult},
      {"an account not learned on default profile 2", family2, L"no SID", "www.beeg.com", childAdult},
      {"SYSTEM on default profile 2: adult", family2, kSystem, "www.beeg.com", Met::kDenied},
      {"SYSTEM on default profile 2: no window", family2, kSystem, "www.example.com", Met::kPass},
      {"an older file: the parent as everyone", olderAdult, kParent, "www.example.com", Met::kRefused},
      {"an older file: the child as everyone", olderAdult, kChild, "www.example.com", Met::kRefused},
      {"an older file: SYSTEM by names alone", olderAdult, kSystem, "www.example.com", Met::kPass},
      {"an older file: SYSTEM's names", olderAdult, kSystem, "www.beeg.com", Met::kDenied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UseSettings(c.settings);
    PlayAccount(c.account);
    EXPECT_EQ(Try(server.port(), c.host), c.met);
  }
}

// The account of the process's own token, and the block log naming it.
TEST_F(AccountsTest, TheTokensAccountIsTakenAndLogged) {
  const std::string own = OwnAccount();
  ASSERT_FALSE(own.empty());
  Server server;
  PlayAccount(nullptr);
  UseSettings(SettingsWith("Enable log:1\r\nEnable adult filter:1\r\nAccount:" + own + "=0\r\n"));
  EXPECT_EQ(Try(server.port(), "www.beeg.com"), Met::kPass) << "not filtered";
  UseSettings(SettingsWith("Enable log:1\r\nEnable adult filter:0\r\nProfile 3 name:Own\r\n"
                           "Profile 3 Enable adult filter:1\r\nAccount:" + own + "=3\r\n"));
  // Each try a name of its own, so that none is left out as a repeat; the
  // account's name is looked up off the send and joins a later line.
  std::string line;
  for (int i = 0; i < 20; ++i) {
    const std::string host = "www" + std::to_string(i) + ".pornhub.com";
    const size_t before = LoggedLinesWith("\tadult\t" + host + "\t").size();  // of earlier runs today
    ASSERT_EQ(Try(server.port(), host), Met::kDenied) << host;
    const std::vector<std::string> lines = LoggedLinesWith("\tadult\t" + host + "\t");
    ASSERT_EQ(lines.size(), before + 1) << host;
    line = lines.back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string tail = "\t" + own + "\t";
    const size_t at = line.find(tail);
    ASSERT_NE(at, std::string::npos) << line;
    if (line.size() > at + tail.size()) break;  // named
    Sleep(100);
  }
  EXPECT_NE(line.find('\\', line.find("\t" + own + "\t")), std::string::npos)
      << "the account's name, computer and user: " << line;
}

}  // namespace
