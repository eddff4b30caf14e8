// The stored form of a password, the checks against it, and the pace at
// which wrong entries may be tried.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "gbktest.h"
#include "settings/guessdelay.h"
#include "settings/passwordcheck.h"
#include "settings/passwordkey.h"
#include "settings/passwordhash.h"
#include "settings/settings.h"
#include "settingsfixture.h"

namespace {

// Writes each byte as two lower-case hex digits, high nibble first, so 0xA5 becomes "a5". This
// lets byte arrays be compared with readable failure output.
std::string Hex(const unsigned char* b, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += {d[b[i] >> 4], d[b[i] & 15]};
  return s;
}

// The parser accepts exactly these lengths, 32 hex digits of salt and 64 of hash, as the
// short-salt and short- and long-hash cases show.
const std::string kSaltHex = "000102030405060708090a0b0c0d0e0f";
const std::string kHashHex(64, 'a');

// Salt bytes i*17 and hash bytes 255-i are all distinct, so a shifted or swapped field would not
// parse back equal.
TEST(PasswordHashValue, FormatsAndParsesBack) {
  PasswordHash h;
  h.iterations = 100000;
  for (size_t i = 0; i < kPasswordSaltBytes; ++i) h.salt[i] = static_cast<unsigned char>(i * 17);
  for (size_t i = 0; i < kPasswordHashBytes; ++i) h.hash[i] = static_cast<unsigned char>(255 - i);
  const std::string v = FormatPasswordHash(h);
  // The value must start with the marker, stay under 255 characters, and use only printable ASCII
  // with no space and no ':', because it is stored after a key on one settings line.
  EXPECT_EQ(v.compare(0, strlen(kPasswordHashMarker), kPasswordHashMarker), 0);
  EXPECT_LT(v.size(), 255u);
  for (char c : v) {
    EXPECT_TRUE(c >= 0x21 && c <= 0x7E) << "printable, no space";
    EXPECT_NE(c, ':');
  }
  PasswordHash back;
  ASSERT_TRUE(ParsePasswordHash(v.data(), v.size(), &back));
  EXPECT_EQ(back.iterations, h.iterations);
  EXPECT_EQ(Hex(back.salt, kPasswordSaltBytes), Hex(h.salt, kPasswordSaltBytes));
  EXPECT_EQ(Hex(back.hash, kPasswordHashBytes), Hex(h.hash, kPasswordHashBytes));
}

// Only one exact spelling parses: the sha256 method, a count from 1 to 5000000 with no sign or
// leading zero, lower-case hex, exact salt and hash lengths, and no trailing field.
TEST(PasswordHashValue, ReadsOnlyTheExactForm) {
  const std::string good = "$pbkdf2-sha256$100000$" + kSaltHex + "$" + kHashHex;
  const struct {
    const char* what;
    std::string value;
    bool parses;
  } cases[] = {
      {"good", good, true},
      {"one iteration", "$pbkdf2-sha256$1$" + kSaltHex + "$" + kHashHex, true},
      {"largest count", "$pbkdf2-sha256$5000000$" + kSaltHex + "$" + kHashHex, true},
      {"count too large", "$pbkdf2-sha256$5000001$" + kSaltHex + "$" + kHashHex, false},
      {"count with eight digits", "$pbkdf2-sha256$10000000$" + kSaltHex + "$" + kHashHex, false},
      {"count zero", "$pbkdf2-sha256$0$" + kSaltHex + "$" + kHashHex, false},
      {"leading zero", "$pbkdf2-sha256$0100$" + kSaltHex + "$" + kHashHex, false},
      {"no count", "$pbkdf2-sha256$$" + kSaltHex + "$" + kHashHex, false},
      {"sign in count", "$pbkdf2-sha256$+100$" + kSaltHex + "$" + kHashHex, false},
      {"upper-case hex", "$pbkdf2-sha256$100000$" + kSaltHex + "$" + std::string(64, 'A'), false},
      {"short salt", "$pbkdf2-sha256$100000$" + kSaltHex.substr(2) + "$" + kHashHex, false},
      {"long hash", good + "00", false},
      {"short hash", good.substr(0, good.size() - 1), false},
      {"trailing dollar", good + "$", false},
      {"other method", "$pbkdf2-sha1$100000$" + kSaltHex + "$" + kHashHex, false},
      {"marker alone", "$pbkdf2-sha256$", false},
      {"plain password", "480273", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PasswordHash h;
    // The value 7 marks the output: a refused value must leave the iteration count as it was.
    h.iterations = 7;
    EXPECT_EQ(ParsePasswordHash(c.value.data(), c.value.size(), &h), c.parses);
    if (!c.parses) {
      EXPECT_EQ(h.iterations, 7u) << "left untouched";
    }
  }
}

// SameBytes compares only the first n bytes; a difference in the first or last byte is caught, and
// with n = 3 the fourth byte is ignored.
TEST(PasswordHashValue, SameBytesComparesAll) {
  const unsigned char a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 5}, c[4] = {0, 2, 3, 4};
  EXPECT_TRUE(SameBytes(a, a, 4));
  EXPECT_FALSE(SameBytes(a, b, 4));
  EXPECT_FALSE(SameBytes(a, c, 4));
  EXPECT_TRUE(SameBytes(a, b, 3));
}

// The first two wrong entries cost nothing. From the third, the wait is 1000 ms doubled per entry,
// 1000 * 2^(n-3), held at 30000: an eighth entry would give 32000, so it waits 30000.
TEST(GuessDelay, WaitsDoubleFromTheThirdWrongEntry) {
  const struct {
    int wrong;
    uint32_t waitMs;
  } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1000}, {4, 2000}, {5, 4000}, {6, 8000},
               {7, 16000}, {8, 30000}, {9, 30000}, {40, 30000}, {1000, 30000}};
  for (const auto& c : cases) EXPECT_EQ(WaitAfterWrongEntries(c.wrong), c.waitMs) << c.wrong;
}

// The limiter takes its clock as a function, so the test moves time by changing g_fakeNow.
uint64_t g_fakeNow = 0;
uint64_t FakeClock() { return g_fakeNow; }

// A wait runs from the time of the wrong entry: the third entry at 5000 holds entries until 6000.
TEST(GuessDelay, LimiterHoldsEntriesUntilTheWaitIsOver) {
  g_fakeNow = 5000;
  GuessLimiter limiter(&FakeClock);
  EXPECT_EQ(limiter.RemainingMs(), 0u);
  limiter.NoteWrong();
  limiter.NoteWrong();
  EXPECT_EQ(limiter.RemainingMs(), 0u) << "two wrong entries are free";
  limiter.NoteWrong();
  EXPECT_EQ(limiter.RemainingMs(), 1000u);
  // Seconds are rounded up, so 1000 ms is 1 second and 1 ms is also 1.
  EXPECT_EQ(limiter.RemainingSeconds(), 1u);
  g_fakeNow += 999;
  EXPECT_EQ(limiter.RemainingMs(), 1u);
  EXPECT_EQ(limiter.RemainingSeconds(), 1u) << "rounded up";
  g_fakeNow += 1;
  EXPECT_EQ(limiter.RemainingMs(), 0u);
  limiter.NoteWrong();
  EXPECT_EQ(limiter.RemainingSeconds(), 2u);
  g_fakeNow += 2000;
  // Two seconds on, the fourth entry's wait has just ended, and the fifth entry starts a wait of
  // 4000 ms.
  limiter.NoteWrong();
  EXPECT_EQ(limiter.RemainingMs(), 4000u);
  EXPECT_EQ(limiter.wrongInARow(), 5);
  // NoteRight clears both the count and any wait still running.
  limiter.NoteRight();
  EXPECT_EQ(limiter.RemainingMs(), 0u);
  EXPECT_EQ(limiter.wrongInARow(), 0);
  limiter.NoteWrong();
  EXPECT_EQ(limiter.RemainingMs(), 0u) << "a right entry starts the count afresh";
}

// Published PBKDF2-HMAC-SHA256 values.
TEST(PasswordCheck, DerivesTheKnownValues) {
  const struct {
    const char* password;
    const char* salt;
    unsigned iterations;
    const char* key;
  } cases[] = {
      {"password", "salt", 1, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
      {"password", "salt", 2, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
      {"password", "salt", 4096, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
  };
  // The 32-byte output length matches the published keys, which are 64 hex digits each.
  for (const auto& c : cases) {
    unsigned char out[32] = {};
    ASSERT_TRUE(DerivePasswordKey(c.password, strlen(c.password),
                                  reinterpret_cast<const unsigned char*>(c.salt), strlen(c.salt),
                                  c.iterations, out, sizeof out));
    EXPECT_EQ(Hex(out, sizeof out), c.key) << c.iterations;
  }
}

// The second argument to MakePasswordValue is the password's byte length: 7 for this one, 0 for
// the empty one. A random salt makes two values for the same password differ.
TEST(PasswordCheck, NewValuesMatchOnlyTheirPassword) {
  std::string a, b;
  ASSERT_TRUE(MakePasswordValue("Secret1", 7, &a));
  ASSERT_TRUE(MakePasswordValue("Secret1", 7, &b));
  EXPECT_NE(a, b) << "a fresh salt each time";
  EXPECT_EQ(a.find("Secret1"), std::string::npos);
  EXPECT_EQ(MatchStoredPassword("Secret1", a.c_str()), PasswordMatch::kHash);
  EXPECT_EQ(MatchStoredPassword("Secret1", b.c_str()), PasswordMatch::kHash);
  for (const char* wrong : {"secret1", "Secret", "Secret12", ""})
    EXPECT_EQ(MatchStoredPassword(wrong, a.c_str()), PasswordMatch::kNo) << wrong;
  // Entering the stored value itself fails, because a value of hash form is only ever compared by
  // deriving a key from the entry.
  EXPECT_EQ(MatchStoredPassword(a.c_str(), a.c_str()), PasswordMatch::kNo) << "the value itself is no password";
  std::string empty;
  ASSERT_TRUE(MakePasswordValue("", 0, &empty));
  EXPECT_EQ(MatchStoredPassword("", empty.c_str()), PasswordMatch::kHash);
  EXPECT_EQ(MatchStoredPassword("x", empty.c_str()), PasswordMatch::kNo);
  // Values from older files, compared as they are.
  EXPECT_EQ(MatchStoredPassword("480273", "480273"), PasswordMatch::kPlain);
  EXPECT_EQ(MatchStoredPassword("48027", "480273"), PasswordMatch::kNo);
  // Text that starts with the marker but does not parse as a hash is treated as a plain password
  // and compared byte for byte.
  EXPECT_EQ(MatchStoredPassword("$pbkdf2-sha256$x", "$pbkdf2-sha256$x"), PasswordMatch::kPlain);
}

// Decoded reads one file through ReadSettingsFileOnly into a buffer of the settings capacity.
// PasswordLine gives the Password value, or "(none)" when there is no such line.
class StoredPasswordTest : public SettingsFilesTest {
 protected:
  static std::string Decoded(const std::string& path) {
    std::string buf(kSettingsCapacity, '\0');
    EXPECT_TRUE(ReadSettingsFileOnly(path.c_str(), &buf[0], buf.size())) << path;
    // c_str() stops at the first NUL, which drops the unused zero fill of the buffer.
    return buf.c_str();
  }
  static std::string PasswordLine(const std::string& text) {
    char v[kValueSize] = {};
    return FindSettingsValue(text.c_str(), kKeyPassword, v, sizeof v) ? v : "(none)";
  }
  // The log flag is "1" in the main file and "0" in the backup, so the checks can tell which
  // file's other lines were kept.
  static std::string With(const std::string& password, const char* flag) {
    return std::string("Enable log:") + flag + "\r\nPassword:" + password + "\r\nLog save time:3\r\n";
  }
};

// An older file: a plain password passes as before and is then stored as
// its hash in both files, the other lines kept; from then on only the
// password itself passes.
TEST_F(StoredPasswordTest, APlainPasswordIsConvertedAtItsFirstCheck) {
  const struct {
    const char* what;
    std::string password;
    bool backupSound;
  } cases[] = {
      {"factory", "480273", true},
      {"own", "\xBC\xD2\xB3\xA4pw", true},
      {"empty", "", true},
      {"backup damaged", "qwz", false},  // not hex: the stored hash must not contain it by chance
  };
  // Clear() removes both files before each case, so one case's conversion cannot carry into the
  // next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    StoreMain(With(c.password, "1"));
    if (c.backupSound) {
      StoreBackup(With(c.password, "0"));
    } else {
      ASSERT_TRUE(WriteFileBytes(BackupPath(), "damaged backup"));
    }
    // A wrong entry is tried first, to show that a failed check writes nothing.
    EXPECT_FALSE(CheckPassword(FromGbk(c.password + "x").c_str()));
    EXPECT_EQ(PasswordLine(Decoded(MainPath())), c.password) << "a wrong entry converts nothing";
    ASSERT_TRUE(CheckPassword(FromGbk(c.password).c_str()));
    const std::string mainText = Decoded(MainPath()), backupText = Decoded(BackupPath());
    const std::string value = PasswordLine(mainText);
    PasswordHash h;
    ASSERT_TRUE(ParsePasswordHash(value.data(), value.size(), &h)) << "the main file holds a hash";
    EXPECT_EQ(h.iterations, kPasswordHashIterations);
    EXPECT_EQ(PasswordLine(backupText), value) << "and the backup the same";
    EXPECT_EQ(mainText, With(value, "1"));
    // A damaged backup is rewritten with the main file's lines, so its flag becomes "1".
    EXPECT_EQ(backupText, With(value, c.backupSound ? "0" : "1"));
    if (!c.password.empty()) {
      // The plain password must be gone from both files. The empty password is skipped, since
      // every text contains it.
      for (const std::string& t : {mainText, backupText}) EXPECT_EQ(t.find(c.password), std::string::npos);
    }
    EXPECT_TRUE(CheckPassword(FromGbk(c.password).c_str()));
    EXPECT_FALSE(CheckPassword(FromGbk(value).c_str()));
    // A second right check leaves the main file unchanged, because its value is already a hash.
    EXPECT_EQ(Decoded(MainPath()), mainText) << "a hash is not stored again";
  }
}

// SetPassword refuses a password with characters GBK cannot hold and leaves the file as it was.
// Such a password also never matches the question marks a lossy conversion would produce.
TEST_F(StoredPasswordTest, APasswordGbkCannotHoldIsNeitherSetNorAccepted) {
  StoreMain(With("old", "1"));
  const std::string before = ReadFileBytes(MainPath());
  EXPECT_FALSE(SetPassword(L"\uAC8C\uC784pw"));
  EXPECT_EQ(ReadFileBytes(MainPath()), before);
  // The stand-in a lossy conversion would make ("??pw") must not match either.
  StoreMain(With("??pw", "1"));
  EXPECT_FALSE(CheckPassword(L"\uAC8C\uC784pw"));
  EXPECT_FALSE(CheckOldPassword(L"\uAC8C\uC784pw"));
  EXPECT_TRUE(CheckPassword(L"??pw"));
}

// With no settings file, only the factory password passes CheckPassword, and nothing is written.
// CheckOldPassword instead treats the missing password as empty.
TEST_F(StoredPasswordTest, NothingReadableLetsOnlyTheFactoryPasswordIn) {
  EXPECT_TRUE(CheckPassword(L"480273"));
  EXPECT_FALSE(CheckPassword(L""));
  EXPECT_FALSE(FileIsThere(MainPath())) << "nothing to convert, nothing written";
  EXPECT_TRUE(CheckOldPassword(L"")) << "the page counts a missing password as empty";
  EXPECT_FALSE(CheckOldPassword(L"480273"));
}

// SetPassword writes a hash to the main file only; the backup keeps its old plain value.
TEST_F(StoredPasswordTest, SetPasswordStoresAHashInTheMainFileAlone) {
  StoreMain(With("old", "1"));
  StoreBackup(With("old", "1"));
  ASSERT_TRUE(SetPassword(L"新new"));
  const std::string value = PasswordLine(Decoded(MainPath()));
  EXPECT_EQ(value.compare(0, strlen(kPasswordHashMarker), kPasswordHashMarker), 0);
  EXPECT_EQ(Decoded(MainPath()), With(value, "1"));
  EXPECT_EQ(PasswordLine(Decoded(BackupPath())), "old");
  EXPECT_TRUE(CheckOldPassword(L"新new"));
  EXPECT_FALSE(CheckOldPassword(L"old"));
  EXPECT_TRUE(CheckPassword(L"新new"));
}

}  // namespace
