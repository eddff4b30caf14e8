#include "filter/engine.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "settings/grants.h"
#include "filter/timeleft.h"
#include "filter/address.h"
#include "filter/blockdetail.h"
#include "filter/dnsmessage.h"
#include "filter/filterlists.h"
#include "filter/protocols.h"
#include "filter/ruleset.h"
#include "filter/safesearch.h"
#include "filter/sitelists.h"
#include "filter/zonetime.h"
#include "settings/profiles.h"
#include "settings/settingstext.h"
#include "settings/timezonevalue.h"

namespace qv {

// What one Load made: a rule set per profile, and what holds for the
// whole computer.
struct Engine::Loaded {
  std::unique_ptr<RuleSet> profiles[kMaxProfiles + 1];  // [0]: not filtered
  std::unique_ptr<RuleSet> system;                      // the system accounts'
  ProfileTable table;
  bool log = false;
  int logKeepDays = 0;
  bool savedZone = false;
  ZoneRule zone;
  AccountGrants grants;  // pauses and extra time, of the computer
};

Engine::Engine() : loaded_(new Loaded) {
  loaded_->profiles[1].reset(new RuleSet);
  default_ = loaded_->profiles[1].get();
}
Engine::~Engine() = default;

namespace {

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

// One decision's walk through one profile's rules: what it has read so far,
// and the verdict it builds in place. Each step answers true when it
// settles the verdict.
class Walk {
 public:
  Walk(const RuleSet& r, const Context& c, Verdict& v, const RuleSet::ProgramAnswer* program)
      : r_(r), c_(c), v_(v), program_(program) {}

  // The parent's blocked sites, before every other rule. The parent's own
  // names are read here once for the allowed sites as well.
  bool BlockedSite() {
    if (!r_.sites.empty()) marks_ = r_.sites.Judge(c_, &v_, httpSpace_, &http_, &hostRead_);
    if (!(marks_ & SiteLists::kBlocked)) return false;
    Block(Reason::kSite);
    return true;
  }

  bool OutsideTimeWindow() {
    if (!r_.timeLimit) return false;
    const int day = ((c_.now.weekday % 7) + 7 + 6) % 7;  // Sunday 0 -> index 6
    const int t = c_.now.hour * 3600 + c_.now.minute * 60 + c_.now.second;
    if (InWindow(t, r_.start[day], r_.end[day])) return false;
    BlockUnnamed(Reason::kTime);
    return true;
  }

  // The daily budget, a program's own minutes and a pause of the parent's,
  // with the window: whichever ends first. A system account has none.
  bool OverBudget() {
    if (!r_.timeRules || c_.usedMinutes < 0) return false;
    AccountTime a;
    a.usedMinutes = c_.usedMinutes;
    a.extraMinutes = c_.extraMinutes;
    a.pausedUntil = c_.pausedUntil;
    a.programUsed = c_.programUsedMinutes;
    if (program_ && !r_.programBudgets.empty()) a.programBudget = r_.programBudgets.MinutesOf(program_->key);
    const Reason why = JudgeBudget(r_.budget, a, c_.now.weekday, c_.utcSeconds, false);
    if (why == Reason::kNone) return false;
    BlockUnnamed(why);
    return true;
  }

  // The program rules and the chat limit: the program itself, and the web
  // versions of the ticked chat programs.
  bool ProgramOrChat() {
    if (program_ && program_->reason != Reason::kNone) {
      BlockUnnamed(program_->reason);
      return true;
    }
    if (!(marks_ & SiteLists::kChatWeb)) return false;
    Block(Reason::kChat);
    return true;
  }

  // The parent's allowed sites pass the ways round and the content rules.
  bool AllowedSite() const { return (marks_ & SiteLists::kAllowed) != 0; }

  // Ways round the name filters that carry no name: encrypted DNS, QUIC
  // that cannot be read, VPN handshakes, a DNS-over-HTTPS server known by
  // its address. Without bytes nothing more can be judged.
  bool WayRound() {
    const RuleSet& r = r_;
    if (r.adult && c_.remote.port == kDnsOverTlsPort && c_.protocol != Protocol::kRaw) {
      Block(Reason::kBypass);
      return true;
    }
    if (c_.payload == Payload::kUnreadableQuic) {
      if (r.adult || r.popup || r.video) Block(Reason::kBypass);
      return true;
    }
    if (c_.payload == Payload::kVpnHandshake) {
      if (r.adult) Block(Reason::kBypass);
      return true;
    }
    if (c_.data && c_.dataLength != 0) return false;
    if (r.adult && r.lists && c_.remote.port == 443 && c_.protocol != Protocol::kRaw && c_.remote.family == 4) {
      char text[16];
      const size_t len = FormatIpv4(c_.remote.bytes, text);
      if (r.lists->HostBits(text, len) & kListDoh) Block(Reason::kBypass);
    }
    return true;
  }

  // The name the bytes carry and what the lists know of it; false when no
  // content rule is on, so nothing of the name matters.
  bool ReadName() {
    if (!r_.ContentFilters() || !r_.lists) {
      // The record of visited sites keeps the name where no filter reads it.
      if (r_.recordSites && !hostRead_) ReadCarriedHost(c_, &v_, httpSpace_);
      return false;
    }
    static_assert(HostName::kCapacity == kMaxHostLength && HostName::kPadding == kHashPadding,
                  "the verdict holds any host name, padded for hashing");
    if (!hostRead_) http_ = ReadCarriedHost(c_, &v_, httpSpace_);
    // A name is judged through the cache of recent names. Without an image
    // a request's keywords count once across its host and path, so it is
    // scanned whole; with one the name has its analysis and the path its
    // keywords.
    scored_ = r_.adult && r_.nameScored;
    image_ = r_.lists->hasImage();
    const size_t hostLen = v_.host.size();
    if (hostLen && (!http_ || image_)) facts_ = r_.lists->HostFactsPadded(v_.host.c_str(), hostLen, scored_);
    else if (hostLen) facts_.bits = r_.lists->HostBitsPadded(v_.host.c_str(), hostLen);
    return true;
  }

  // The adult, pop-up, Flash and video filters.
  bool Content() {
    const RuleSet& r = r_;
    const char* host = v_.host.c_str();
    const size_t hostLen = v_.host.size();
    const uint16_t bits = facts_.bits;
    if (r.adult) {
      if (bits & kListAdult) {
        Block(Reason::kAdult);
        v_.detail.assign("list", 4);
        return true;
      }
      if (scored_ && image_ && hostLen && facts_.score >= r.nameLimit) {
        Block(Reason::kAdult);
        ExplainWords(*r.lists, host, hostLen, &v_.detail);
        return true;
      }
      // Keywords: of a plain request's path, and without an image of the
      // name as well (its score kept in the cache when it is alone).
      if (scored_ && (http_ || !image_)) {
        const KeywordMatcher& k = r.lists->keywords();
        int score = image_ ? 0 : facts_.score;
        KeywordMatcher::Seen seen;
        if (http_) {
          if (!image_) k.ScanLower(host, hostLen, &seen);
          k.Scan(http_->target.data, http_->target.length, true, &seen);
          score = seen.score;
        }
        if (score >= r.keywordLimit) {
          Block(Reason::kAdult);
          if (!http_) k.ScanLower(host, hostLen, &seen);  // which ones, for the log
          ExplainKeywords(k, seen, &v_.detail);
          return true;
        }
      }
    }
    if (r.popup && (bits & kListPopup)) {
      Block(Reason::kPopup);
      return true;
    }
    if (r.flash && http_ &&
        (PathHasExtension(http_->path, kFlashExtensions) || IsFlashType(http_->accept) ||
         IsFlashType(http_->contentType))) {
      Block(Reason::kFlash);
      return true;
    }
    if (r.video) {
      if ((bits & kListVideo) || (http_ && (PathHasExtension(http_->path, kMediaExtensions) ||
                                            IsMediaType(http_->accept) || IsMediaType(http_->contentType)))) {
        Block(Reason::kVideo);
        return true;
      }
    }
    return false;
  }

  // Ways round the adult filter by name, and a search engine's lookup
  // asked as its locked safe mode's.
  void WayRoundByName() {
    if (!r_.adult) return;
    const uint16_t bits = facts_.bits;
    // VPN services by name, in every carrier: their sites and programs'
    // lookups and hellos.
    if (bits & kListVpn) return Block(Reason::kBypass);
    const Carrier carrier = v_.carrier;
    const bool named = carrier == Carrier::kTls || carrier == Carrier::kQuic || carrier == Carrier::kProxy;
    if (named && (bits & kListDoh)) return Block(Reason::kBypass);
    if (carrier != Carrier::kDns) return;
    // Firefox asks this name before it turns to its own encrypted DNS.
    if (v_.host == kDohCanary) return Block(Reason::kBypass);
    // HTTPS and SVCB records hand a browser the keys that hide the TLS name.
    if (v_.dnsType == kDnsTypeHttps || v_.dnsType == kDnsTypeSvcb) {
      Block(Reason::kBypass);
      v_.dnsNoData = true;
      return;
    }
    // A search engine's addresses are its locked safe mode's.
    if (v_.dnsType == kDnsTypeA || v_.dnsType == kDnsTypeAaaa) {
      v_.safeName = SafeSearchName(v_.host.c_str(), v_.host.size());
      if (v_.safeName) v_.reason = Reason::kSafeSearch;
    }
  }

 private:
  void Block(Reason why) {
    v_.block = true;
    v_.reason = why;
  }
  // A time or program block carries no name, as without the lists.
  void BlockUnnamed(Reason why) {
    SiteLists::ForgetName(&v_);
    Block(why);
  }

  const RuleSet& r_;
  const Context& c_;
  Verdict& v_;
  const RuleSet::ProgramAnswer* program_;
  uint16_t marks_ = 0;  // the parent's own names (SiteLists::Mark)
  bool hostRead_ = false;
  HttpRequest* http_ = nullptr;  // a plain HTTP request's fields, in httpSpace_
  bool scored_ = false, image_ = false;
  HostFacts facts_;
  // The request record is made only for HTTP: clearing it costs as much as
  // a short host's lookup.
  static_assert(std::is_trivially_destructible<HttpRequest>::value, "the record is never destroyed");
  alignas(HttpRequest) unsigned char httpSpace_[sizeof(HttpRequest)];
};

}  // namespace

void Engine::SetLists(std::shared_ptr<const FilterLists> lists) {
  lists_ = std::move(lists);
  listsGiven_ = lists_ != nullptr;
  for (auto& r : loaded_->profiles)
    if (r) r->lists = lists_;
  if (loaded_->system) loaded_->system->lists = lists_;
}

void Engine::Load(const char* text, const Environment& env) {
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

  std::unique_ptr<Loaded> l(new Loaded);
  if (text) l->table = ReadProfileTable(text);
  // Profile 1's lines are the text less every "Profile n" line; the keys
  // that hold for the whole computer stand among them.
  const std::string first = text ? ProfileRulesText(text, 1) : std::string();
  l->log = ReadFlagValue(SettingsValue(first.c_str(), kKeyEnableLog).c_str());
  l->logKeepDays = ParseLeadingInt(SettingsValue(first.c_str(), kKeyLogSaveTime).c_str());
  l->savedZone = ParseTimeZoneValue(SettingsValue(first.c_str(), kKeyTimeZone).c_str(), &l->zone);
  if (text) l->grants = ReadAccountGrants(text);
  for (int n = 1; n <= kMaxProfiles; ++n) {
    if (!l->table.present[n]) continue;
    l->profiles[n].reset(new RuleSet);
    const std::string own = n == 1 ? std::string() : ProfileRulesText(text, n);
    l->profiles[n]->Load(n == 1 ? first.c_str() : own.c_str(), RuleSet::Kind::kAll, env, lists_);
  }
  l->profiles[kNotFiltered].reset(new RuleSet);
  l->profiles[kNotFiltered]->Load(nullptr, RuleSet::Kind::kUnfiltered, env, lists_);
  const int byDefault = l->table.defaultProfile;
  l->system.reset(new RuleSet);
  const std::string defaultText = byDefault == 1 || !text ? first : ProfileRulesText(text, byDefault);
  l->system->Load(defaultText.c_str(), RuleSet::Kind::kNamesOnly, env, lists_);
  default_ = l->profiles[byDefault].get();
  loaded_ = std::move(l);
}

const RuleSet* Engine::RulesFor(const std::string& sid) const {
  if (IsSystemAccountSid(sid)) return loaded_->system.get();
  return loaded_->profiles[loaded_->table.ProfileOf(sid)].get();
}

int Engine::ProfileOf(const std::string& sid) const {
  return IsSystemAccountSid(sid) ? loaded_->table.defaultProfile : loaded_->table.ProfileOf(sid);
}

bool Engine::SavedZone(ZoneRule* zone) const {
  if (!loaded_->savedZone) return false;
  *zone = loaded_->zone;
  return true;
}

bool Engine::NeedsTime(const RuleSet* rules) const {
  const RuleSet& r = rules ? *rules : *default_;
  return r.timeRules && (r.budget.enabled || !r.programBudgets.empty() || !loaded_->grants.pauses.empty());
}

bool Engine::ReadsClock(const RuleSet* rules) const {
  if (!rules && !default_) return true;  // nothing loaded: no promise
  return (rules ? *rules : *default_).timeLimit || NeedsTime(rules);
}

bool Engine::RecordsSites(const RuleSet* rules) const { return (rules ? *rules : *default_).recordSites; }

void Engine::Grants(const std::string& sid, int64_t utcSeconds, int* extraMinutes, int64_t* pausedUntil) const {
  const UtcMinutes now = utcSeconds >= 0 ? utcSeconds / 60 : (utcSeconds - 59) / 60;
  *extraMinutes = loaded_->grants.ExtraMinutes(sid, now);
  const UtcMinutes until = loaded_->grants.PausedUntil(sid, now);
  *pausedUntil = until ? until * 60 : 0;
}

bool Engine::SavedZoneTime(const LocalTime& utc, LocalTime* local) const {
  if (!loaded_->savedZone) return false;
  *local = ZoneLocalTime(loaded_->zone, utc);
  return true;
}

bool Engine::LogEnabled() const { return loaded_->log; }
int Engine::LogKeepDays() const { return loaded_->logKeepDays; }

Verdict Engine::Decide(const Context& c) const {
  // Every exit returns v itself, so that the verdict is built in place
  // rather than copied. The profile is chosen before the walk starts.
  Verdict v;
  const RuleSet& r = c.rules ? *c.rules : *default_;
  if (r.unfiltered || IsLoopback(c.remote)) return v;
  RuleSet::ProgramAnswer spare;
  const RuleSet::ProgramAnswer* program = r.AnswerFor(c, &spare);
  if (program && program->control) return v;  // the control program: always allowed

  // The order of the rules, as the parent thinks of them; the first that
  // settles the verdict ends the walk.
  Walk w(r, c, v, program);
  if (w.BlockedSite()) return v;
  if (w.OutsideTimeWindow()) return v;
  if (w.OverBudget()) return v;
  if (w.ProgramOrChat()) return v;
  if (w.AllowedSite()) return v;
  if (w.WayRound()) return v;
  // Content by name and request. The ways round by name come after it, so
  // that a name on both an adult and a VPN or DNS list is logged as adult,
  // and safe search changes only a lookup no rule blocked.
  if (!w.ReadName() || w.Content()) return v;
  w.WayRoundByName();
  return v;
}

}  // namespace qv
