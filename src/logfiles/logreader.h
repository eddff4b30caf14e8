// Reads the block log's daily files on a thread of its own, the newest day
// first and each day from its end, and hands the rows to a window in
// batches: the first few hundred rows at once, so the page shows them while
// the older days are still being read.
#pragma once
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "logfiles/activitylog.h"

class CLogReader {
 public:
  CLogReader() = default;
  ~CLogReader() { Stop(); }
  CLogReader(const CLogReader&) = delete;
  CLogReader& operator=(const CLogReader&) = delete;

  // Starts reading the log files of folder (a read under way is stopped
  // first). target gets message, posted, whenever batches are ready.
  void Start(const std::string& folder, HWND target, UINT message);
  // Cancels a read and waits for its thread; the batches not taken go.
  void Stop();

  struct Progress {
    bool done = false;      // every file read (or the read failed)
    bool failed = false;    // out of memory or the like: what came stays
    size_t files = 0;       // daily files found
    size_t dropped = 0;     // lines not shown: damaged, cut short, another encoding
    bool cutOff = false;    // more than the page holds: the oldest lines left out
  };
  // The batches ready so far, in order, and where the read stands.
  std::vector<ActivityBatch> Take(Progress* progress);

  // At most this many rows, and this many bytes of one day's file (its
  // newest), are read: a log that a flood made larger shows its newest part.
  static constexpr size_t kMaxRows = 2000000;
  static constexpr long long kMaxFileBytes = 64ll << 20;

 private:
  struct Shared;
  static void Run(std::shared_ptr<Shared> shared, std::string folder);
  std::shared_ptr<Shared> m_shared;
  std::thread m_thread;
};

// The log's daily files in folder, the newest day first (only names of the
// log's own form: nothing else in the folder is the log's).
std::vector<std::string> ListLogFiles(const std::string& folder);
// Deletes them; answers how many could not be deleted.
int DeleteLogFiles(const std::string& folder);
