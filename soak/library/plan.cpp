/*
 * Reads a run's plan from a file with one key and its values on each line, and fills a Plan from
 * it. The whole file is read into memory first, then taken line by line. The first word of a line
 * picks the field. Blank lines and lines whose first word starts with '#' are skipped. An unknown
 * key, or a value that does not parse, stops the read with the file name and line number. After
 * the last line, the plan must hold everything a run needs.
 */
#include "plan.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace soak {

namespace {

// Two hex digits make one byte, so an odd length fails. A pair also fails when strtol leaves
// characters unread, so "4g" is refused while "4a" gives 0x4A.
bool FromHex(const std::string& hex, std::string* out) {
  if (hex.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    char* end = nullptr;
    const std::string two = hex.substr(i, 2);
    const long v = strtol(two.c_str(), &end, 16);
    if (*end) return false;
    out->push_back(static_cast<char>(v));
  }
  return true;
}

}  // namespace

bool ReadPlan(const std::string& path, Plan* plan, std::string* error) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    *error = "cannot read " + path;
    return false;
  }
  std::string all;
  char buf[65536];
  // Reads in 64 KiB chunks until fread returns 0, so the file may be of any length.
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) all.append(buf, n);
  fclose(f);
  std::istringstream lines(all);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // Drops the carriage return of CRLF line endings, so it never ends up in a value such as the
    // image path.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream in(line);
    std::string key;
    // key[0] exists here, because a word was read into key.
    if (!(in >> key) || key[0] == '#') continue;
    bool ok = true;
    if (key == "port") {
      ok = static_cast<bool>(in >> plan->port);
    } else if (key == "duration_ms") {
      ok = static_cast<bool>(in >> plan->durationMs);
    } else if (key == "variants") {
      ok = static_cast<bool>(in >> plan->variants);
    } else if (key == "threads") {
      // An out-of-range thread count is refused like one that does not parse, so threads stays
      // between 1 and 256.
      ok = static_cast<bool>(in >> plan->threads) && plan->threads > 0 && plan->threads <= 256;
    } else if (key == "text") {
      size_t index = 0;
      std::string hex, text;
      // The index must be below 64. texts grows to index + 1, so "text 3 ..." read alone leaves
      // entries 0 to 2 empty until their own lines come.
      ok = (in >> index >> hex) && FromHex(hex, &text) && index < 64;
      if (ok) {
        if (plan->texts.size() <= index) plan->texts.resize(index + 1);
        plan->texts[index] = text;
      }
    } else if (key == "expect") {
      int text = 0, after = 0, used = 0;
      std::string verdicts;
      ok = static_cast<bool>(in >> text >> after >> used >> verdicts);
      // Set ignores an out-of-range row without an error, so a line like that still counts as
      // read.
      if (ok) plan->expect.Set(text, after, used, verdicts);
    } else if (key == "image") {
      // Image and folder take the rest of the line after the leading blanks, so paths may contain
      // spaces.
      ok = static_cast<bool>(std::getline(in >> std::ws, plan->image));
    } else if (key == "folder") {
      ok = static_cast<bool>(std::getline(in >> std::ws, plan->folder));
    } else if (key == "window_end") {
      ok = static_cast<bool>(in >> plan->windowEnd);
      // The word "none" stands for a run with no window end.
      if (plan->windowEnd == "none") plan->windowEnd.clear();
    } else if (key == "account") {
      ok = static_cast<bool>(in >> plan->account);
    } else if (key == "fake_minute") {
      ok = static_cast<bool>(in >> plan->fakeMinute);
    } else {
      ok = false;
    }
    if (!ok) {
      *error = path + ":" + std::to_string(number) + ": cannot read '" + line.substr(0, 40) + "'";
      return false;
    }
  }
  // texts must hold exactly two entries per variant, so 3 variants need indices 0 to 5. expect
  // must hold a case, meaning its last row was not empty.
  if (!plan->port || !plan->durationMs || plan->variants <= 0 ||
      plan->texts.size() != static_cast<size_t>(plan->variants) * 2 || plan->image.empty() || plan->folder.empty() ||
      plan->account.empty() || !plan->expect.cases()) {
    *error = path + ": incomplete plan";
    return false;
  }
  return true;
}

}  // namespace soak
