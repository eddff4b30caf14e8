// Every capture under tests/captures against the lines expected of it:
// <name>.pcap or <name>.pcapng with <name>.expected beside it, and, when
// the capture needs options of its own, <name>.args (one argument a line,
// "@/" standing for the captures folder).
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "capturewriter.h"

using namespace mgtest;

namespace {

// Reads the whole file in binary, so line ends in an .expected file compare byte for byte; it
// returns false only when the file cannot be opened.
bool ReadText(const std::string& path, std::string* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  fclose(f);
  return true;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Gathers the .pcap and .pcapng files of the captures folder, sorted so that failures come in a
// fixed order; a folder that cannot be opened gives an empty list, which the test then refuses.
std::vector<std::string> Captures() {
  std::vector<std::string> names;
  if (DIR* d = opendir(MGFILTER_CAPTURES)) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (EndsWith(name, ".pcap") || EndsWith(name, ".pcapng")) names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Captures, EachGivesTheLinesExpectedOfIt) {
  const std::string folder = MGFILTER_CAPTURES;
  const std::vector<std::string> captures = Captures();
  ASSERT_FALSE(captures.empty()) << "no capture in " << folder;
  for (const std::string& capture : captures) {
    // Only the last extension is dropped, so "a.b.pcap" looks for "a.b.expected".
    const std::string stem = capture.substr(0, capture.rfind('.'));
    std::string expected, argsText;
    ASSERT_TRUE(ReadText(folder + "/" + stem + ".expected", &expected)) << capture << " has no " << stem << ".expected";
    std::vector<std::string> args = {"replay"};
    if (ReadText(folder + "/" + stem + ".args", &argsText)) {
      size_t start = 0;
      while (start < argsText.size()) {
        size_t end = argsText.find('\n', start);
        if (end == std::string::npos) end = argsText.size();
        std::string a = argsText.substr(start, end - start);
        // Dropping a trailing CR lets .args files with CRLF line ends give the same arguments.
        if (!a.empty() && a.back() == '\r') a.pop_back();
        // "@/x" becomes folder + "/x", because substr(1) keeps the slash.
        if (a.compare(0, 2, "@/") == 0) a = folder + a.substr(1);
        // Blank lines add no empty argument.
        if (!a.empty()) args.push_back(a);
        start = end + 1;
      }
    }
    // The capture goes last, after any options read from .args.
    args.push_back(folder + "/" + capture);
    const RunResult r = RunTool(args);
    EXPECT_EQ(r.status, 0) << capture << ": " << r.err;
    EXPECT_EQ(r.out, expected) << capture;
  }
}

}  // namespace
