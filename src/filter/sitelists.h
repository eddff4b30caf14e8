// The names the parent listed ("Allowed site:", "Blocked site:") and the web
// versions of the ticked chat programs, each covering every name under it.
// Built once per settings load; looked up by the engine with the host name a
// decision carries (lower case, as the parsers leave it).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "filter/engine.h"
#include "filter/stringtable.h"

namespace qv {

class SiteLists {
 public:
  enum Mark : uint16_t {
    kAllowed = 1,  // exempt from the adult, pop-up, Flash, video and bypass rules
    kBlocked = 2,  // blocked whatever else the settings say
    kChatWeb = 4,  // the web version of a ticked chat program
  };

  // From a settings text and the file names of the ticked chat programs
  // (lower case, as the engine keeps them).
  void Load(const char* settingsText, const std::vector<std::string>& chatNames);
  bool empty() const { return names_.size() == 0; }
  // The marks of host and of every name it lies under: "a.b.example.com"
  // answers those of itself, "b.example.com", "example.com" and "com".
  uint16_t Find(const char* host, size_t n) const;
  // Calls f(name, n, marks) for every name listed.
  template <typename F>
  void ForEach(F f) const {
    names_.ForEach(f);
  }

  // For a decision: when there are names to judge and c carries bytes, reads
  // the host they carry into *v as the engine does (ReadCarriedHost, *http
  // its request, *read set) and answers its marks; else 0, nothing read.
  uint16_t Judge(const Context& c, Verdict* v, void* httpSpace, HttpRequest** http, bool* read) const;
  // Takes the name read back out of a verdict.
  static void ForgetName(Verdict* v);

 private:
  void Add(const std::string& name, uint16_t mark);
  StringTable names_;
};

// The host names of a chat program's web version, by the program's file
// name in lower case; null for a program without one.
const char* const* ChatWebHosts(const std::string& exeName);

}  // namespace qv
