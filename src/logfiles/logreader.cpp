#include "logfiles/logreader.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "filter/blocklog.h"
#include "filter/blocklogreader.h"
#include "framework/widetext.h"

struct CLogReader::Shared {
  std::atomic<bool> cancel{false};
  std::atomic<bool> posted{false};  // a message is on its way: no second one
  HWND target = nullptr;
  UINT message = 0;
  std::mutex mutex;  // guards what follows
  std::vector<ActivityBatch> ready;
  Progress progress;
};

namespace {

// Rows handed over in the first batch: about a screen and a half, so the
// page shows its first screen as soon as they are read. The later ones go
// over at most every kBatchMs: each costs the list a new count, which
// under Wine takes 10 to 20 ms of the window's thread however many rows come.
constexpr size_t kFirstBatchRows = 64;
constexpr ULONGLONG kBatchMs = 150;
constexpr DWORD kFirstPiece = 64 * 1024;  // the newest lines come from the file's last bytes
constexpr DWORD kPiece = 1024 * 1024;

// Names (program file names, sites, details, accounts) by id, made on the reading
// thread; each batch carries the ones it used first. An open-addressed
// table of the names' hashes: a month of log asks it nearly a million times.
class NameIndex {
 public:
  NameIndex() : slots_(1024) {}
  uint32_t Id(const char* s, size_t n, ActivityBatch* batch) {
    const uint64_t h = Hash(s, n);
    size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.id == kNoName) break;
      if (slot.hash == h && names_[slot.id].size() == n && memcmp(names_[slot.id].data(), s, n) == 0) return slot.id;
    }
    const uint32_t id = static_cast<uint32_t>(names_.size());
    names_.emplace_back(s, n);
    batch->names.push_back(names_.back());
    if (names_.size() * 2 > slots_.size()) Grow();
    mask = slots_.size() - 1;
    size_t i = static_cast<size_t>(h) & mask;
    while (slots_[i].id != kNoName) i = (i + 1) & mask;
    slots_[i] = {h, id};
    return id;
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    uint32_t id = kNoName;
  };
  // Eight bytes at a time; the last word is taken from the end.
  static uint64_t Hash(const char* s, size_t n) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      memcpy(&w, s + i, 8);
      h = (h ^ w) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
    }
    if (i < n) {
      uint64_t w = 0;
      memcpy(&w, s + i, n - i);
      h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    }
    return h ^ (h >> 29);
  }
  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.id == kNoName) continue;
      size_t i = static_cast<size_t>(slot.hash) & mask;
      while (slots_[i].id != kNoName) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }
  std::vector<Slot> slots_;
  std::vector<std::string> names_;
};

class FileHandle {
 public:
  explicit FileHandle(const std::string& path)
      // The filter library appends while the page reads, and the page may be
      // asked to delete the files: neither is kept from it.
      : h_(CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~FileHandle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  long long Size() const {
    LARGE_INTEGER n;
    return GetFileSizeEx(h_, &n) ? n.QuadPart : -1;
  }
  bool ReadAt(long long offset, char* into, DWORD n) const {
    LARGE_INTEGER at;
    at.QuadPart = offset;
    DWORD got = 0;
    return SetFilePointerEx(h_, at, nullptr, FILE_BEGIN) && ReadFile(h_, into, n, &got, nullptr) && got == n;
  }

 private:
  HANDLE h_;
};

}  // namespace

std::vector<std::string> ListLogFiles(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(WideFromUtf8(folder + "\\mossgrave-*.log").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    int y, m, d;
    const std::string name = Utf8FromWide(found.cFileName);
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && qv::BlockLog::ParseFileName(name, &y, &m, &d))
      names.push_back(name);
  } while (FindNextFileW(h, &found));
  FindClose(h);
  // The date is in the name, year first: the names sort as the days do.
  std::sort(names.rbegin(), names.rend());
  return names;
}

int DeleteLogFiles(const std::string& folder) {
  int failed = 0;
  for (const std::string& name : ListLogFiles(folder))
    if (!DeleteFileW(WideFromUtf8(folder + "\\" + name).c_str())) ++failed;
  return failed;
}

void CLogReader::Start(const std::string& folder, HWND target, UINT message) {
  Stop();
  m_shared = std::make_shared<Shared>();
  m_shared->target = target;
  m_shared->message = message;
  try {
    m_thread = std::thread(Run, m_shared, folder);
  } catch (...) {
    // No thread to be had: the page says the read is over and failed.
    m_shared->progress.done = m_shared->progress.failed = true;
    PostMessageW(target, message, 0, 0);
  }
}

void CLogReader::Stop() {
  if (m_shared) m_shared->cancel = true;
  if (m_thread.joinable()) m_thread.join();
  m_shared.reset();
}

std::vector<ActivityBatch> CLogReader::Take(Progress* progress) {
  std::vector<ActivityBatch> out;
  if (!m_shared) {
    *progress = Progress();
    progress->done = true;
    return out;
  }
  m_shared->posted = false;  // before taking: a batch added after it is announced again
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  out.swap(m_shared->ready);
  *progress = m_shared->progress;
  return out;
}

void CLogReader::Run(std::shared_ptr<Shared> shared, std::string folder) {
  // The window's thread goes first where the two share a processor.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
  size_t dropped = 0, rows = 0;
  bool cutOff = false, full = false, failed = false;
  ActivityBatch batch;
  auto handOver = [&](bool done) {
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      if (!batch.rows.empty() || !batch.names.empty()) shared->ready.push_back(std::move(batch));
      shared->progress.dropped = dropped;
      shared->progress.cutOff = cutOff;
      shared->progress.failed = failed;
      shared->progress.done = done;
    }
    batch = ActivityBatch();
    if (!shared->posted.exchange(true)) PostMessageW(shared->target, shared->message, 0, 0);
  };
  try {
    const std::vector<std::string> files = ListLogFiles(folder);
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      shared->progress.files = files.size();
    }
    NameIndex names;
    std::vector<qv::BlockLogBackward::Line> lines;
    bool first = true;
    ULONGLONG lastHandOver = 0;
    for (const std::string& name : files) {
      if (shared->cancel || full) break;
      FileHandle file(folder + "\\" + name);
      const long long size = file.ok() ? file.Size() : -1;
      if (size <= 0) continue;
      const long long from = size > kMaxFileBytes ? size - kMaxFileBytes : 0;
      if (from > 0) cutOff = true;
      // The file's first bytes say its encoding, however little of its end is read.
      char head[3] = {};
      const DWORD headLength = size < 3 ? static_cast<DWORD>(size) : 3;
      const bool utf8 = file.ReadAt(0, head, headLength) &&
                        qv::BlockLog::EncodingOf(head, headLength) == qv::BlockLog::Encoding::kUtf8;
      qv::BlockLogBackward walk;
      for (long long end = size; end > from && !shared->cancel && !full;) {
        const DWORD want = end == size ? kFirstPiece : kPiece;
        const long long start = end - from > want ? end - want : from;
        const DWORD n = static_cast<DWORD>(end - start);
        if (!file.ReadAt(start, walk.Room(n), n)) break;  // the file changed under us: what came stays
        walk.Take(start == from && from == 0, &lines);
        for (const auto& l : lines) {
          qv::BlockLogEntry e;
          if (!qv::ParseBlockLogLine(l.text, l.length, &e, utf8)) {
            ++dropped;
            continue;
          }
          ActivityRow r;
          r.day = static_cast<int32_t>(qv::BlockLog::DaysFromCivil(e.year, e.month, e.day));
          r.second = e.hour * 3600 + e.minute * 60 + e.second;
          r.reason = e.reason;
          r.utf8 = utf8;
          r.program = names.Id(e.program + e.nameAt, e.programLength - e.nameAt, &batch);
          r.site = names.Id(e.site, e.siteLength, &batch);
          if (e.detail) r.detail = names.Id(e.detail, e.detailLength, &batch);
          if (e.account) r.account = names.Id(e.account, e.accountLength, &batch);
          if (e.accountName) r.accountName = names.Id(e.accountName, e.accountNameLength, &batch);
          batch.rows.push_back(r);
          if (++rows >= kMaxRows) {
            cutOff = full = true;
            break;
          }
        }
        const ULONGLONG now = GetTickCount64();
        if (first ? batch.rows.size() >= kFirstBatchRows : now - lastHandOver >= kBatchMs && !batch.rows.empty()) {
          handOver(false);
          first = false;
          lastHandOver = now;
        }
        end = start;
      }
      dropped += walk.Dropped();
    }
  } catch (...) {
    failed = true;  // no room for more rows: those read are shown
  }
  handOver(true);
}
