/*
 * Drives the soak's changing surroundings from a thread of its own while the workers send traffic.
 * Start copies the list image into the soak's folder and points the program's install-folder
 * registry value there, keeping the old value. It then sets the library's account and clock hooks,
 * saves the first settings text and starts Run. Run wakes every 20 ms and acts at fixed fractions
 * of the plan's duration: it replaces the image, advances the fake minute, passes the window's end
 * and saves the next settings text, pushing each new state to the timeline. Stop joins the thread
 * and undoes the registry value, the settings and the hooks; the destructor calls it, and it
 * returns at once when no thread was started.
 */
#include "controller.h"

#include <cstdio>

#include "quorvane/testhooks.h"
#include "traffic.h"

namespace soak {

namespace {

// Measured on the run's own clock from start_, not on wall time.
constexpr DWORD kSaveEveryMs = 3000;
// The fake clock the budget counts by.
std::atomic<long long> g_minute{0};

// Gives the same answer on every call, whatever the real session is doing.
void WINAPI InUse(int* atConsole, int* locked, LONGLONG* inputAge, int* display) {
  *atConsole = 1, *locked = 0, *inputAge = 1000, *display = 0;
}
// Only Start and Run change g_minute, so the budget's minutes move only when the controller moves
// them.
LONGLONG WINAPI FakeMinute() { return g_minute; }

template <typename F>
F Export(const char* name) {
  // Looks the export up in the already loaded library by name; callers test the result for null
  // before calling through it.
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("Quorvane.dll"), name)));
}

// Reads 64 KB at a time until ReadFile fails or reports zero bytes at end of file. An empty file
// returns false, the same as a missing one.
bool ReadFileBytes(const std::string& path, std::string* out) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  char buf[65536];
  DWORD n = 0;
  out->clear();
  while (ReadFile(f, buf, sizeof buf, &n, nullptr) && n) out->append(buf, n);
  CloseHandle(f);
  return !out->empty();
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  // CREATE_ALWAYS truncates an existing file, so a shorter image never keeps the old image's tail.
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(f);
  // True only when the single WriteFile call wrote every byte.
  return ok && written == bytes.size();
}

// Seconds from now to the local time "HH:MM:SS" today; false when it cannot be read.
bool MsUntil(const std::string& hms, long long* ms) {
  int h = 0, m = 0, s = 0;
  if (sscanf(hms.c_str(), "%d:%d:%d", &h, &m, &s) != 3) return false;
  SYSTEMTIME t;
  GetLocalTime(&t);
  // "now" is milliseconds since local midnight, so at 21:59:30.000 a target of "22:00:00" gives
  // 30000. A time already past today gives a negative value, which Start ignores.
  const long long now = ((t.wHour * 60LL + t.wMinute) * 60 + t.wSecond) * 1000 + t.wMilliseconds;
  *ms = ((h * 60LL + m) * 60 + s) * 1000 - now;
  return true;
}

}  // namespace

Controller::Controller(const Plan& plan, Timeline* timeline) : plan_(plan), timeline_(timeline) {}

Controller::~Controller() { Stop(); }

bool Controller::Start(std::string* error) {
  // The image is read before anything is changed, so a failure here leaves the registry and the
  // library untouched.
  if (!ReadFileBytes(plan_.image, &imageBytes_)) {
    *error = "cannot read the list image " + plan_.image;
    return false;
  }
  // The results are not checked: a folder that already exists is fine, and a write into a missing
  // one fails below.
  CreateDirectoryA(plan_.folder.c_str(), nullptr);
  CreateDirectoryA((plan_.folder + "\\lists").c_str(), nullptr);
  imagePath_ = plan_.folder + "\\lists\\lists.img";
  if (!WriteFileBytes(imagePath_, imageBytes_)) {
    *error = "cannot write " + imagePath_;
    return false;
  }
  // The program folder the setup records, pointed at the soak's.
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvenor", 0, nullptr, 0,
                      KEY_SET_VALUE | KEY_QUERY_VALUE | KEY_WOW64_64KEY, nullptr, &key_, nullptr) != ERROR_SUCCESS) {
    *error = "cannot open the program's key";
    return false;
  }
  char value[MAX_PATH] = {};
  // Asking for one byte less than the buffer leaves its last zero in place, so value stays
  // terminated.
  DWORD size = sizeof value - 1, type = 0;
  hadDir_ = RegQueryValueExA(key_, "InstallDir", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS;
  // Stored text usually includes its terminating zero, which is dropped here; "C:\Soak" stored as
  // 8 bytes keeps 7 characters.
  if (hadDir_) dirBefore_.assign(value, size && !value[size - 1] ? size - 1 : size);
  // The length counts the terminating zero, as REG_SZ data carries it.
  RegSetValueExA(key_, "InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(plan_.folder.c_str()),
                 static_cast<DWORD>(plan_.folder.size() + 1));

  // Each char is widened as it stands, which keeps ASCII text unchanged.
  std::wstring sid(plan_.account.begin(), plan_.account.end());
  auto setAccount = Export<QuorvaneSetAccountFn>("QuorvaneSetAccount");
  auto setUsage = Export<QuorvaneSetUsageHooksFn>("QuorvaneSetUsageHooks");
  if (!setAccount || !setUsage) {
    *error = "the library has no account or clock seams";
    return false;
  }
  // Set before the hooks are installed, so the first call of FakeMinute already returns the plan's
  // minute.
  g_minute = plan_.fakeMinute;
  setAccount(sid.c_str());
  QuorvaneUsageHooks hooks = {&InUse, &FakeMinute};
  setUsage(&hooks);

  start_ = GetTickCount64();
  if (!plan_.windowEnd.empty()) {
    long long ms = 0;
    // windowEndMs_ stays -1 unless the time can be read and still lies ahead today.
    if (MsUntil(plan_.windowEnd, &ms) && ms > 0) windowEndMs_ = ms;
  }
  // The state is reset and text 0 is pushed before the thread starts, so the timeline opens with
  // the starting state.
  state_ = State();
  Save(0);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void Controller::Save(int text) {
  state_.text = text;
  // saves_ counts only the writes that succeeded, but the state is pushed either way.
  if (qvtest::WriteSettings(plan_.texts[text])) ++saves_;
  timeline_->Push(state_);
}

bool Controller::ReplaceImage() {
  // As an update does it: written beside, the mapped one moved aside, the new one put in its place.
  const std::string fresh = imagePath_ + ".new", old = imagePath_ + ".old";
  // MoveFileA fails when the target exists, so a leftover .old from the last replacement must go
  // first.
  DeleteFileA(old.c_str());
  // The && chain stops at the first step that fails and returns false, and Run counts that as a
  // failure.
  return WriteFileBytes(fresh, imageBytes_) && MoveFileA(imagePath_.c_str(), old.c_str()) &&
         MoveFileA(fresh.c_str(), imagePath_.c_str());
}

// With a 600000 ms run, the image is replaced at 180000 and 480000, the minute steps come at
// 372000, 396000 and 420000, and the next day comes at 456000.
void Controller::Run() {
  const double d = plan_.durationMs;
  // When each thing happens, in ms after the start.
  const ULONGLONG replaceAt[2] = {static_cast<ULONGLONG>(0.30 * d), static_cast<ULONGLONG>(0.80 * d)};
  // Without a window end, windowAt is the largest value, so the window never passes, and openAt is
  // 0, so every save picks the open text.
  const ULONGLONG windowAt = windowEndMs_ >= 0 ? static_cast<ULONGLONG>(windowEndMs_) : ~0ull;
  // The window is opened again by the next texts a tenth of the run after its end.
  const ULONGLONG openAt = windowEndMs_ >= 0 ? windowAt + static_cast<ULONGLONG>(0.10 * d) : 0;
  const ULONGLONG minuteAt[3] = {static_cast<ULONGLONG>(0.62 * d), static_cast<ULONGLONG>(0.66 * d),
                                 static_cast<ULONGLONG>(0.70 * d)};
  const ULONGLONG nextDayAt = static_cast<ULONGLONG>(0.76 * d);
  int replaced = 0, minutes = 0;
  bool windowPassed = false, nextDay = false;
  ULONGLONG nextSave = kSaveEveryMs;
  long flips = 0;
  // Each pass acts at most once per kind of event, so a late pass catches up over the next passes,
  // 20 ms apart.
  while (!stop_) {
    Sleep(20);
    const ULONGLONG t = GetTickCount64() - start_;
    if (!windowPassed && t >= windowAt) {
      windowPassed = true;
      state_.afterWindow = 1;
      timeline_->Push(state_);
    }
    if (minutes < 3 && t >= minuteAt[minutes]) {
      ++minutes;
      // Three minutes past the plan's minute, then the next day at +1440. The minute steps end at
      // 0.70 of the run and the day at 0.76, so the day always follows the third minute.
      g_minute = plan_.fakeMinute + minutes;
      state_.minute = minutes;
      timeline_->Push(state_);
    }
    if (!nextDay && t >= nextDayAt) {
      nextDay = true;
      g_minute = plan_.fakeMinute + 1440;
      state_.minute = 0;
      timeline_->Push(state_);
    }
    if (replaced < 2 && t >= replaceAt[replaced]) {
      ++replaced;
      if (ReplaceImage()) ++replaced_;
      else ++replaceFailed_;
    }
    if (t >= nextSave) {
      nextSave += kSaveEveryMs;
      ++flips;
      // For the text, a variant moves with each save and the second bit says whether the window is
      // open again. With 3 variants and flip 4, a save after openAt picks text 1 * 2 + 1 = 3, so
      // plan_.texts needs 2 * variants entries.
      const int variant = static_cast<int>(flips % plan_.variants);
      const int open = t >= openAt ? 1 : 0;
      Save(variant * 2 + open);
    }
  }
}

void Controller::Stop() {
  if (!thread_.joinable()) return;
  // Run sees the flag within one 20 ms sleep. The join comes before the settings are cleared, so
  // no later save can bring them back.
  stop_ = true;
  thread_.join();
  qvtest::WriteSettings("");
  if (key_) {
    if (hadDir_)
      RegSetValueExA(key_, "InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(dirBefore_.c_str()),
                     static_cast<DWORD>(dirBefore_.size() + 1));
    else
      RegDeleteValueA(key_, "InstallDir");
    RegCloseKey(key_);
    key_ = nullptr;
  }
  // The hooks and the account are cleared last, after the registry value is put back.
  if (auto setUsage = Export<QuorvaneSetUsageHooksFn>("QuorvaneSetUsageHooks")) setUsage(nullptr);
  if (auto setAccount = Export<QuorvaneSetAccountFn>("QuorvaneSetAccount")) setAccount(nullptr);
}

}  // namespace soak
