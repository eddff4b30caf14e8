#include "filter/engine.h"

#include <atomic>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "filter/address.h"
#include "filter/blockdetail.h"
#include "filter/dnsmessage.h"
#include "filter/filterlists.h"
#include "filter/safesearch.h"
#include "filter/protocols.h"
#include "filter/sitelists.h"
#include "filter/textnorm.h"
#include "filter/zonetime.h"
#include "settings/settingstext.h"
#include "settings/timezonevalue.h"

namespace qv {

struct Engine::Rules {
  bool timeLimit = false;
  int start[7] = {}, end[7] = {};  // seconds of the day, Monday first
  bool savedZone = false;
  ZoneRule zone;
  bool programFilter = false;
  bool allowList = false;
  StringTable programs;
  std::vector<std::string> chatNames;  // lower case
  ProductSet forbiddenProducts;  // of the listed files, "forbidden" list only
  IdentifyFn identify = nullptr;
  bool adult = false;
  bool nameScored = true;            // false: the low degree, the lists alone
  int nameLimit = kAdultScoreHigh;   // a name's score that blocks
  int keywordLimit = kAdultScoreHigh;  // a request's keyword score that blocks
  bool popup = false, flash = false, video = false;
  bool log = false;
  int logKeepDays = 0;
  std::string windowsPrefix;   // normalised, ending in '\'
  std::string controlProgram;  // normalised
  std::string (*longPath)(const std::string&) = nullptr;
  std::shared_ptr<const FilterLists> lists;

  bool ContentFilters() const { return adult || popup || flash || video; }

  // What these rules say of one program, worked out at its first decision:
  // the library asks for the same executable on every call, and normalising
  // and looking up its path costs more than the rest of a decision. Keyed
  // on the raw bytes, not the pointer, so a caller that reuses a buffer
  // still gets its own path's answer.
  struct ProgramAnswer {
    std::string raw;
    bool control = false;          // the control program: always allowed
    Reason reason = Reason::kNone;  // kProgram or kChat when those rules block it
  };
  ProgramAnswer Judge(const char* raw, size_t rawLen) const;
  // Answers are published once into a free slot and never changed; a
  // program beyond the slots is judged at each decision.
  static constexpr size_t kProgramSlots = 8;
  mutable std::atomic<const ProgramAnswer*> answers[kProgramSlots] = {};
  ~Rules() {
    for (auto& a : answers) delete a.load();
  }
  // Last, after what every decision reads.
  SiteLists sites;  // the parent's own lists and the ticked chat programs' web versions
};

Engine::Engine() : rules_(new Rules) {}
Engine::~Engine() = default;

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

bool IsLoopback(const Address& a) {
  if (a.family == 4) return a.bytes[0] == 127;
  if (a.family == 6) {
    static const uint8_t kOne[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (memcmp(a.bytes, kOne, 16) == 0) return true;
    return memcmp(a.bytes, kMapped, 12) == 0 && a.bytes[12] == 127;
  }
  return false;
}

bool InWindow(int t, int start, int end) {
  if (start <= end) return t >= start && t <= end;
  return t >= start || t <= end;  // crosses midnight
}

// Extension of the last path segment, lower case, without the dot.
bool PathHasExtension(const Span& path, const char* const* exts) {
  size_t dot = path.length;
  for (size_t i = path.length; i > 0; --i) {
    const char c = path.data[i - 1];
    if (c == '/') break;
    if (c == '.') {
      dot = i - 1;
      break;
    }
  }
  if (dot == path.length) return false;
  const Span ext{path.data + dot + 1, path.length - dot - 1};
  for (const char* const* e = exts; *e; ++e)
    if (SpanEqualsNoCase(ext, *e)) return true;
  return false;
}

const char* const kFlashExtensions[] = {"swf", "spl", nullptr};
const char* const kMediaExtensions[] = {
    "flv", "f4v", "mp4", "m4v", "m4s", "m4a", "mov", "webm", "mkv", "avi", "wmv", "asf", "asx", "rm",
    "rmvb", "ram", "3gp", "mpg", "mpeg", "ts", "m3u8", "m3u", "mpd", "pls", "mp3", "aac", "ogg",
    "oga", "ogv", "opus", "wav", "wma", "flac", "mid", "midi", nullptr};

bool IsFlashType(const Span& t) {
  return SpanEqualsNoCase(t, "application/x-shockwave-flash") || SpanEqualsNoCase(t, "application/futuresplash");
}

bool IsMediaType(const Span& t) {
  return SpanStartsNoCase(t, "video/") || SpanStartsNoCase(t, "audio/") ||
         SpanEqualsNoCase(t, "application/vnd.apple.mpegurl") || SpanEqualsNoCase(t, "application/x-mpegurl") ||
         SpanEqualsNoCase(t, "application/dash+xml") || SpanEqualsNoCase(t, "application/vnd.ms-sstr+xml") ||
         SpanEqualsNoCase(t, "application/vnd.rn-realmedia");
}

// Whether the NUL-ended path equals raw (which holds no NUL); reads path
// no further than its end or the first byte that differs.
bool SamePath(const std::string& raw, const char* path) {
  const char* r = raw.c_str();
  size_t i = 0;
  while (r[i] && r[i] == path[i]) ++i;
  return r[i] == '\0' && path[i] == '\0';
}

// Whether n bytes at a and b are equal, 8 at a time; the last word ends
// at the end and may overlap the one before.
bool SameBytes(const char* a, const char* b, size_t n) {
  if (n < 8) return memcmp(a, b, n) == 0;
  for (size_t i = 0;; i += 8) {
    const size_t at = i + 8 <= n ? i : n - 8;
    uint64_t x, y;
    memcpy(&x, a + at, 8);
    memcpy(&y, b + at, 8);
    if (x != y) return false;
    if (at + 8 == n) return true;
  }
}

}  // namespace

void Engine::SetLists(std::shared_ptr<const FilterLists> lists) {
  lists_ = std::move(lists);
  listsGiven_ = lists_ != nullptr;
  rules_->lists = lists_;
}

void Engine::Load(const char* text, const Environment& env) {
  std::unique_ptr<Rules> r(new Rules);
  r->longPath = env.longPath;
  r->identify = env.identify;
  if (!env.windowsDirectory.empty()) {
    r->windowsPrefix = Normalized(env.windowsDirectory);
    if (r->windowsPrefix.empty() || r->windowsPrefix.back() != '\\') r->windowsPrefix += '\\';
  }
  if (!env.controlProgram.empty()) r->controlProgram = Normalized(env.controlProgram);

  if (!listsGiven_ && (!lists_ || listFolder_ != env.listDirectory || listImage_ != env.listImage)) {
    auto lists = std::make_shared<FilterLists>();
    lists->AddBuiltin();
    std::string why;
    if (env.listImage && !lists->UseImage(env.listImage, &why) && env.log)
      env.log("list image refused (" + why + "): the built-in lists and the list files stand in");
    lists->AddDirectory(env.listDirectory);
    lists->Finish();
    lists_ = std::move(lists);
    listFolder_ = env.listDirectory;
    listImage_ = env.listImage;
  }
  r->lists = lists_;

  if (text && *text) {
    r->timeLimit = Flag(text, kKeyEnableTimeLimit);
    r->savedZone = ParseTimeZoneValue(Value(text, kKeyTimeZone).c_str(), &r->zone);
    for (int d = 0; d < 7; ++d) {
      r->start[d] = SecondsOfDay(text, kTimeKeys[2 * d]);
      r->end[d] = SecondsOfDay(text, kTimeKeys[2 * d + 1]);
    }
    r->programFilter = Flag(text, kKeyEnableProgramFilter);
    r->allowList = Flag(text, kKeyProgramFilterType);
    if (r->programFilter) {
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
          AddProgram(&r->programs, path);
          if (env.longPath) AddProgram(&r->programs, env.longPath(path));
          // A copy elsewhere or under another name keeps its version information.
          ProgramIdentity id;
          if (!r->allowList && env.identify && env.identify(path, &id)) r->forbiddenProducts.Add(id);
        }
      }
    }
    r->chatNames = ChatNames(text);
    r->sites.Load(text, r->chatNames);
    r->adult = Flag(text, kKeyEnableAdultFilter);
    switch (ReadDigitValue(Value(text, kKeyAdultFilterDegree).c_str())) {
      case 2:
        r->nameLimit = r->lists->NameLimit(false);
        r->keywordLimit = kAdultScoreMedium;
        break;
      case 3: r->nameScored = false; break;
      default:  // 1, and 0 for none chosen
        r->nameLimit = r->lists->NameLimit(true);
        r->keywordLimit = kAdultScoreHigh;
        break;
    }
    r->popup = Flag(text, kKeyPopupFilter);
    r->flash = Flag(text, kKeyFlashFilter);
    r->video = Flag(text, kKeyWebVideoFilter);
    r->log = Flag(text, kKeyEnableLog);
    r->logKeepDays = ParseLeadingInt(Value(text, kKeyLogSaveTime).c_str());
  }
  rules_ = std::move(r);
}

bool Engine::SavedZoneTime(const LocalTime& utc, LocalTime* local) const {
  if (!rules_ || !rules_->savedZone) return false;
  *local = ZoneLocalTime(rules_->zone, utc);
  return true;
}

Engine::NameRules Engine::NameRulesView() const {
  NameRules n;
  if (!rules_) return n;
  n.adult = rules_->adult;
  n.popup = rules_->popup;
  n.video = rules_->video;
  n.sites = &rules_->sites;
  n.lists = rules_->lists.get();
  return n;
}

bool Engine::LogEnabled() const { return rules_ && rules_->log; }
int Engine::LogKeepDays() const { return rules_ ? rules_->logKeepDays : 0; }

Engine::Rules::ProgramAnswer Engine::Rules::Judge(const char* raw, size_t rawLen) const {
  ProgramAnswer a;
  a.raw.assign(raw, rawLen);
  std::string prog;
  std::string longForm;
  if (longPath && memchr(raw, '~', rawLen)) longForm = longPath(a.raw);
  if (!longForm.empty()) NormalizePath(longForm.data(), longForm.size(), &prog);
  else NormalizePath(raw, rawLen, &prog);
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

Verdict Engine::Decide(const Context& c) const {
  Verdict v;
  const Rules& r = *rules_;
  if (IsLoopback(c.remote)) return v;

  const Rules::ProgramAnswer* program = nullptr;
  Rules::ProgramAnswer judged;
  if (c.programPath && *c.programPath) {
    const size_t known = c.programPathLength;
    for (auto& slot : r.answers) {
      const Rules::ProgramAnswer* a = slot.load(std::memory_order_acquire);
      if (!a) break;
      if (known ? a->raw.size() == known && SameBytes(a->raw.data(), c.programPath, known)
                : SamePath(a->raw, c.programPath)) {
        program = a;
        break;
      }
    }
    if (!program) {
      // A length past a NUL is taken only to the NUL: a cached path never holds one.
      const void* nul = known ? memchr(c.programPath, 0, known) : nullptr;
      const size_t rawLen = !known ? strlen(c.programPath)
                            : nul  ? static_cast<size_t>(static_cast<const char*>(nul) - c.programPath)
                                   : known;
      std::unique_ptr<Rules::ProgramAnswer> fresh(new Rules::ProgramAnswer(r.Judge(c.programPath, rawLen)));
      program = fresh.get();
      for (auto& slot : r.answers) {
        const Rules::ProgramAnswer* expected = nullptr;
        if (slot.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) {
          fresh.release();
          break;
        }
        if (expected->raw == fresh->raw) {  // another thread was first
          program = expected;
          break;
        }
      }
      if (fresh && program == fresh.get()) {  // no free slot: keep it for this call only
        judged = std::move(*fresh);
        program = &judged;
      }
    }
    if (program->control) return v;
  }

  // Every exit returns v itself, so that the verdict is built in place
  // rather than copied.
  auto block = [&v](Reason why) {
    v.block = true;
    v.reason = why;
  };

  // The request record is made only for HTTP: clearing it costs as much as
  // a short host's lookup.
  static_assert(std::is_trivially_destructible<HttpRequest>::value, "the record is never destroyed");
  alignas(HttpRequest) unsigned char httpSpace[sizeof(HttpRequest)];
  HttpRequest* http = nullptr;
  // The parent's own sites (sitelists.h): a blocked one goes before every
  // other rule, an allowed one past the content and bypass rules.
  bool hostRead = false;
  const uint16_t marks = r.sites.empty() ? 0 : r.sites.Judge(c, &v, httpSpace, &http, &hostRead);
  if (marks & SiteLists::kBlocked) { block(Reason::kSite); return v; }
  // A time or program block carries no name, as without the lists.
  auto blockUnnamed = [&](Reason why) { SiteLists::ForgetName(&v); block(why); };
  if (r.timeLimit) {
    const int day = ((c.now.weekday % 7) + 7 + 6) % 7;  // Sunday 0 -> index 6
    const int t = c.now.hour * 3600 + c.now.minute * 60 + c.now.second;
    if (!InWindow(t, r.start[day], r.end[day])) { blockUnnamed(Reason::kTime); return v; }
  }

  if (program && program->reason != Reason::kNone) { blockUnnamed(program->reason); return v; }
  if (marks & SiteLists::kChatWeb) { block(Reason::kChat); return v; }
  if (marks & SiteLists::kAllowed) return v;

  // Ways round the name filters: encrypted DNS, and QUIC that cannot be read.
  if (r.adult && c.remote.port == kDnsOverTlsPort && c.protocol != Protocol::kRaw) {
    block(Reason::kBypass);
    return v;
  }
  if (c.payload == Payload::kUnreadableQuic) {
    if (r.adult || r.popup || r.video) block(Reason::kBypass);
    return v;
  }
  if (c.payload == Payload::kVpnHandshake) {
    if (r.adult) block(Reason::kBypass);
    return v;
  }
  if (!r.ContentFilters() || !r.lists) return v;
  if (!c.data || c.dataLength == 0) {
    // A connection to a DNS-over-HTTPS server known by its address alone.
    if (r.adult && c.remote.port == 443 && c.protocol != Protocol::kRaw && c.remote.family == 4) {
      char text[16];
      const size_t len = FormatIpv4(c.remote.bytes, text);
      if (r.lists->HostBits(text, len) & kListDoh) block(Reason::kBypass);
    }
    return v;
  }

  static_assert(HostName::kCapacity == kMaxHostLength && HostName::kPadding == kHashPadding,
                "the verdict holds any host name, padded for hashing");
  if (!hostRead) http = ReadCarriedHost(c, &v, httpSpace);
  const char* host = v.host.c_str();
  const size_t hostLen = v.host.size();
  // A name is judged through the cache of recent names. Without an image
  // a request's keywords count once across its host and path, so it is
  // scanned whole; with one the name has its analysis and the path its
  // keywords.
  const bool scored = r.adult && r.nameScored;
  const bool image = r.lists->hasImage();
  HostFacts facts;
  if (hostLen && (!http || image)) facts = r.lists->HostFactsPadded(host, hostLen, scored);
  else if (hostLen) facts.bits = r.lists->HostBitsPadded(host, hostLen);
  const uint16_t bits = facts.bits;
  if (r.adult) {
    if (bits & kListAdult) {
      block(Reason::kAdult);
      v.detail.assign("list", 4);
      return v;
    }
    if (scored && image && hostLen && facts.score >= r.nameLimit) {
      block(Reason::kAdult);
      ExplainWords(*r.lists, host, hostLen, &v.detail);
      return v;
    }
    // Keywords: of a plain request's path, and without an image of the
    // name as well (its score kept in the cache when it is alone).
    if (scored && (http || !image)) {
      const KeywordMatcher& k = r.lists->keywords();
      int score = image ? 0 : facts.score;
      KeywordMatcher::Seen seen;
      if (http) {
        if (!image) k.ScanLower(host, hostLen, &seen);
        k.Scan(http->target.data, http->target.length, true, &seen);
        score = seen.score;
      }
      if (score >= r.keywordLimit) {
        block(Reason::kAdult);
        if (!http) k.ScanLower(host, hostLen, &seen);  // which ones, for the log
        ExplainKeywords(k, seen, &v.detail);
        return v;
      }
    }
  }
  if (r.popup && (bits & kListPopup)) { block(Reason::kPopup); return v; }
  if (r.flash && http &&
      (PathHasExtension(http->path, kFlashExtensions) || IsFlashType(http->accept) || IsFlashType(http->contentType))) {
    block(Reason::kFlash);
    return v;
  }
  if (r.video) {
    if (bits & kListVideo) { block(Reason::kVideo); return v; }
    if (http && (PathHasExtension(http->path, kMediaExtensions) || IsMediaType(http->accept) ||
                 IsMediaType(http->contentType))) {
      block(Reason::kVideo);
      return v;
    }
  }
  if (r.adult) {
    // VPN services by name, in every carrier: their sites and programs'
    // lookups and hellos.
    if (bits & kListVpn) { block(Reason::kBypass); return v; }
    const bool named = v.carrier == Carrier::kTls || v.carrier == Carrier::kQuic || v.carrier == Carrier::kProxy;
    if (named && (bits & kListDoh)) { block(Reason::kBypass); return v; }
    if (v.carrier == Carrier::kDns) {
      // Firefox asks this name before it turns to its own encrypted DNS.
      if (v.host == kDohCanary) { block(Reason::kBypass); return v; }
      // HTTPS and SVCB records hand a browser the keys that hide the TLS name.
      if (v.dnsType == kDnsTypeHttps || v.dnsType == kDnsTypeSvcb) {
        block(Reason::kBypass);
        v.dnsNoData = true;
        return v;
      }
      // A search engine's addresses are its locked safe mode's.
      if (v.dnsType == kDnsTypeA || v.dnsType == kDnsTypeAaaa) {
        v.safeName = SafeSearchName(host, hostLen);
        if (v.safeName) v.reason = Reason::kSafeSearch;
      }
    }
  }
  return v;
}

}  // namespace qv
