#include "filter/usagerecord.h"
#include "filter/ruleset.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "filter/filterlists.h"
#include "filter/textnorm.h"
#include "settings/settingstext.h"

namespace qv {

namespace {

std::string Normalized(const std::string& path) {
  std::string out;
  NormalizePath(path.data(), path.size(), &out);
  return out;
}

// The value of key, or "" when the key or its line end is missing.
std::string Value(const char* text, const char* key) {
  char value[kValueSize] = {};
  if (!FindSettingsValue(text, key, value, sizeof value)) return std::string();
  return value;
}

bool Flag(const char* text, const char* key) { return ReadFlagValue(Value(text, key).c_str()); }

int SecondsOfDay(const char* text, const char* key) {
  int h = 0, m = 0, s = 0;
  ReadTimeValue(Value(text, key).c_str(), h, m, s);  // a missing key reads 00:00:00
  return h * 3600 + m * 60 + s;
}

void AddProgram(StringTable* table, const std::string& path) {
  const std::string n = Normalized(path);
  if (!n.empty()) table->Insert(HashBytes(n.data(), n.size()), n.data(), n.size(), 1);
}

// The control program cuts a value at kValueSize - 1 bytes of GBK; the
// same text in UTF-8 takes up to half as much again (two bytes of GBK, a
// Chinese character, are three of UTF-8).
constexpr size_t kUtf8ValueBytes = (kValueSize - 1) * 3 / 2;

// n cut to at most max bytes, back to the start of a UTF-8 character.
size_t CutUtf8(const char* s, size_t n, size_t max) {
  if (n <= max) return n;
  while (max > 0 && (static_cast<unsigned char>(s[max]) & 0xC0) == 0x80) --max;
  return max;
}

// The listed programs' paths: each "program path:" line directly after a
// "program name:" line, as the control program pairs them; a line without
// its line end is none.
std::vector<std::string> ListedPaths(const char* text) {
  std::vector<std::string> paths;
  const size_t nameLen = strlen(kKeyProgramName), pathLen = strlen(kKeyProgramPath);
  bool afterName = false;
  for (const char* line = text;;) {
    const char* end = strstr(line, "\r\n");
    if (!end) break;
    const size_t len = static_cast<size_t>(end - line);
    if (afterName && len >= pathLen && memcmp(line, kKeyProgramPath, pathLen) == 0) {
      paths.emplace_back(line + pathLen, CutUtf8(line + pathLen, len - pathLen, kUtf8ValueBytes));
      afterName = false;
    } else {
      afterName = len >= nameLen && memcmp(line, kKeyProgramName, nameLen) == 0;
    }
    line = end + 2;
  }
  return paths;
}

// Every "Talk limit name:" value in the text, to its line end or the end of
// the text (the control program asks for the key and name anywhere).
std::vector<std::string> ChatNames(const char* text) {
  std::vector<std::string> names;
  const size_t keyLen = strlen(kKeyTalkLimitName);
  for (const char* at = strstr(text, kKeyTalkLimitName); at; at = strstr(at, kKeyTalkLimitName)) {
    at += keyLen;
    const char* end = strstr(at, "\r\n");
    size_t len = CutUtf8(at, end ? static_cast<size_t>(end - at) : strlen(at), kUtf8ValueBytes);
    std::string name = Normalized(std::string(at, len));
    name = name.substr(FileNameStart(name.data(), name.size()));
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

// text with every var (compared without case) replaced by with.
std::string ReplaceNoCase(const std::string& text, const char* var, const char* with) {
  const size_t n = strlen(var);
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    bool match = text.size() - i >= n;
    for (size_t k = 0; match && k < n; ++k) match = AsciiLower(text[i + k]) == AsciiLower(var[k]);
    if (match) {
      out += with;
      i += n;
    } else {
      out += text[i++];
    }
  }
  return out;
}



}  // namespace

std::string SettingsValue(const char* text, const char* key) { return Value(text, key); }

void RuleSet::Load(const char* text, Kind kind, const Environment& env, std::shared_ptr<const FilterLists> shared) {
  longPath = env.longPath;
  identify = env.identify;
  lists = std::move(shared);
  nameLimit = keywordLimit = kAdultScoreHigh;
  if (!env.windowsDirectory.empty()) {
    windowsPrefix = Normalized(env.windowsDirectory);
    if (windowsPrefix.empty() || windowsPrefix.back() != '\\') windowsPrefix += '\\';
  }
  if (!env.controlProgram.empty()) controlProgram = Normalized(env.controlProgram);
  unfiltered = kind == Kind::kUnfiltered;
  if (unfiltered || !text || !*text) return;

  // A system account keeps Windows working for every user: no time window,
  // no program or chat rule, no pop-up, Flash or video filter.
  const bool all = kind == Kind::kAll;
  if (all) {
    timeLimit = Flag(text, kKeyEnableTimeLimit);
    for (int d = 0; d < 7; ++d) {
      start[d] = SecondsOfDay(text, kTimeKeys[2 * d]);
      end[d] = SecondsOfDay(text, kTimeKeys[2 * d + 1]);
    }
    programFilter = Flag(text, kKeyEnableProgramFilter);
    allowList = Flag(text, kKeyProgramFilterType);
    timeRules = true;
    budget = ReadTimeBudget(text);
    programBudgets.Build(budget);
    recordSites = ReadRecordSites(text);
  }
  if (programFilter) {
    for (const std::string& listed : ListedPaths(text)) {
      std::vector<std::string> forms{listed};
      if (env.expand && listed.find('%') != std::string::npos) {
        // A 32-bit host expands %ProgramFiles% to the x86 folder, while the
        // 64-bit scan meant its own: both forms are listed.
        std::string wide = ReplaceNoCase(listed, "%ProgramFiles%", "%ProgramW6432%");
        wide = ReplaceNoCase(wide, "%CommonProgramFiles%", "%CommonProgramW6432%");
        forms[0] = env.expand(listed);
        if (wide != listed) {
          wide = env.expand(wide);
          if (wide.find("%ProgramW6432%") == std::string::npos &&
              wide.find("%CommonProgramW6432%") == std::string::npos)
            forms.push_back(wide);
        }
      }
      for (const std::string& path : forms) {
        AddProgram(&programs, path);
        if (env.longPath) AddProgram(&programs, env.longPath(path));
        // A copy elsewhere or under another name keeps its version information.
        ProgramIdentity id;
        if (!allowList && env.identify && env.identify(path, &id)) forbiddenProducts.Add(id);
      }
    }
  }
  if (all) chatNames = ChatNames(text);
  sites.Load(text, chatNames);
  adult = Flag(text, kKeyEnableAdultFilter);
  switch (ReadDigitValue(Value(text, kKeyAdultFilterDegree).c_str())) {
    case 2:
      if (lists) nameLimit = lists->NameLimit(false);
      keywordLimit = kAdultScoreMedium;
      break;
    case 3: nameScored = false; break;
    default:  // 1, and 0 for none chosen
      if (lists) nameLimit = lists->NameLimit(true);
      keywordLimit = kAdultScoreHigh;
      break;
  }
  if (all) {
    popup = Flag(text, kKeyPopupFilter);
    flash = Flag(text, kKeyFlashFilter);
    video = Flag(text, kKeyWebVideoFilter);
  }
}

RuleSet::ProgramAnswer RuleSet::Judge(const char* raw, size_t rawLen) const {
  ProgramAnswer a;
  a.raw.assign(raw, rawLen);
  std::string prog;
  std::string longForm;
  if (longPath && memchr(raw, '~', rawLen)) longForm = longPath(a.raw);
  if (!longForm.empty()) NormalizePath(longForm.data(), longForm.size(), &prog);
  else NormalizePath(raw, rawLen, &prog);
  a.key = ProgramKey(prog.data(), prog.size());
  if (!controlProgram.empty() && prog == controlProgram) {
    a.control = true;
    return a;
  }
  const bool system = !windowsPrefix.empty() && prog.size() > windowsPrefix.size() &&
                      prog.compare(0, windowsPrefix.size(), windowsPrefix) == 0;
  // The version information is read once, and only when a rule asks for it.
  ProgramIdentity id;
  int identified = -1;  // -1 not read yet, 0 none, 1 read
  auto identity = [&]() -> const ProgramIdentity* {
    if (identified < 0) identified = identify && identify(a.raw, &id) ? 1 : 0;
    return identified ? &id : nullptr;
  };
  if (programFilter && !system) {
    bool listed = programs.Find(HashBytes(prog.data(), prog.size()), prog.data(), prog.size()) != 0;
    if (!listed && !forbiddenProducts.empty() && identity()) listed = forbiddenProducts.Has(id);
    if (listed != allowList) {
      a.reason = Reason::kProgram;
      return a;
    }
  }
  const size_t nameAt = FileNameStart(prog.data(), prog.size());
  for (const std::string& name : chatNames)
    if (prog.compare(nameAt, std::string::npos, name) == 0) {
      a.reason = Reason::kChat;
      return a;
    }
  if (!chatNames.empty() && identity() && NamesChatProgram(id, chatNames)) a.reason = Reason::kChat;
  return a;
}

const RuleSet::ProgramAnswer* RuleSet::JudgeAndKeep(const Context& c, ProgramAnswer* spare) const {
  const size_t known = c.programPathLength;
  // A length past a NUL is taken only to the NUL: a cached path never holds one.
  const void* nul = known ? memchr(c.programPath, 0, known) : nullptr;
  const size_t rawLen = !known ? strlen(c.programPath)
                        : nul  ? static_cast<size_t>(static_cast<const char*>(nul) - c.programPath)
                               : known;
  std::unique_ptr<ProgramAnswer> fresh(new ProgramAnswer(Judge(c.programPath, rawLen)));
  for (auto& slot : answers) {
    const ProgramAnswer* expected = nullptr;
    if (slot.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) return fresh.release();
    if (expected->raw == fresh->raw) return expected;  // another thread was first
  }
  // No free slot: kept for this call only.
  *spare = std::move(*fresh);
  return spare;
}

}  // namespace qv
