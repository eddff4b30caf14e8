/*
 * Checks the file through the stat callback at most once per interval, and answers true on the
 * first check, after a failed read, or when presence, size or time changed.
 */
#include "filter/settingsreload.h"

namespace qv {

bool SettingsReload::ShouldReload(uint64_t nowMs) {
  if (checked_ && nowMs - lastCheckMs_ < everyMs_) return false;
  uint64_t size = 0;
  int64_t mtime = 0;
  // A null stat callback counts as the file being missing.
  const bool present = stat_ && stat_(ctx_, &size, &mtime);
  const bool changed = !checked_ || failed_ || present != present_ || size != size_ || mtime != mtime_;
  checked_ = true;
  failed_ = false;
  lastCheckMs_ = nowMs;
  present_ = present, size_ = size, mtime_ = mtime;
  return changed;
}

}  // namespace qv
