// The shared test helpers for native builds (the filter's tests under tools/).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testutil.h"

// mkdtemp fills in the XXXXXX and creates the folder in one step. If it fails, path_ stays empty
// and the destructor does nothing. The trailing '/' lets file() join names by plain concatenation.
TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/mgtest-XXXXXX";
  if (mkdtemp(&pattern[0])) path_ = pattern + "/";
}

namespace {
// Removes depth first: contents go before the folder itself. lstat is used, so a symbolic link to
// a folder is unlinked rather than followed into.
void RemoveTree(const std::string& path) {
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = path + "/" + name;
      struct stat st;
      if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) RemoveTree(child);
      else unlink(child.c_str());
    }
    closedir(d);
  }
  rmdir(path.c_str());
}
}  // namespace

TempDir::~TempDir() {
  // Strips the trailing '/' that the constructor added before removing the tree.
  if (!path_.empty()) RemoveTree(path_.substr(0, path_.size() - 1));
}

std::string ReadFileBytes(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The fclose result counts too, because buffered data is only flushed there. A failed close
  // means the bytes may not be on disk even when fwrite reported them all written.
  return fclose(f) == 0 && ok;
}

bool FileIsThere(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}
