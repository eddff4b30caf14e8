// The filter's decisions: plain C++ over plain data, no Windows headers, so
// that it builds natively (fuzzing, sanitizers) and inside Quorvane.dll.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "filter/programidentity.h"

struct ZoneRule;

namespace qv {

class FilterLists;
class ImageBytes;
struct RuleSet;

enum class Protocol { kTcp, kUdp, kRaw };

// kSafeSearch is no block: a search engine's lookup asked as its safe mode's.
// kSite: a name on the parent's own list of blocked sites. kBudget: the
// day's minutes online, or a program's, are used; kPause: the parent paused
// the account's network.
enum class Reason { kNone, kTime, kProgram, kChat, kAdult, kPopup, kFlash, kVideo, kBypass, kSafeSearch, kSite,
                    kBudget, kPause };

// Short ASCII name of a reason for logs and tests ("time", "program", ...).
const char* ReasonName(Reason reason);

struct Address {
  int family = 0;          // 4 or 6; 0 unknown
  uint8_t bytes[16] = {};  // network order; IPv4 in the first four
  uint16_t port = 0;       // host order
};

// What the bytes of a Context are.
enum class Payload {
  kFirstBytes,      // what a program sent first: a DNS query, a TLS record, an HTTP request, ...
  kClientHello,     // a whole TLS ClientHello message, as QUIC's CRYPTO frames carry it
  kUnreadableQuic,  // a QUIC conversation whose hello could not be read (no bytes)
  kProxyTarget,     // the site a proxy request named: its host name as the bytes, or
                    // none when it named an address; remote is the site's address
                    // (family 0 for a name) and port
  kVpnHandshake,    // the first packet of a VPN protocol (no bytes)
};

// Where the host name of a verdict came from.
enum class Carrier { kNone, kDns, kTls, kHttp, kQuic, kProxy };

struct LocalTime {
  int weekday = 0;  // 0 Sunday .. 6 Saturday, as SYSTEMTIME.wDayOfWeek
  int hour = 0, minute = 0, second = 0;
  int year = 0, month = 0, day = 0;
};

// What the library knows of a connection or datagram when it asks.
struct Context {
  const char* programPath = nullptr;  // full path of the host's executable, UTF-8
  size_t programPathLength = 0;       // its length when the caller knows it; 0: the engine counts
  LocalTime now;
  Protocol protocol = Protocol::kTcp;
  Address remote;
  const uint8_t* data = nullptr;  // first outgoing bytes, may be null
  size_t dataLength = 0;          // the engine looks at most at kMaxInspectBytes
  Payload payload = Payload::kFirstBytes;
  // Whose rules judge: Engine::RulesFor's answer for the account of the
  // traffic, taken once per load; null for the default profile's.
  const RuleSet* rules = nullptr;
  // The account's time online for the budget (budgetrule.h): its minutes
  // today, -1 when not known (then no budget is judged); the program's own
  // minutes; today's extra minutes; when a pause ends (UTC seconds, 0 none);
  // and the instant of the decision in UTC seconds.
  int usedMinutes = -1;
  int programUsedMinutes = 0;
  int extraMinutes = 0;
  int64_t pausedUntil = 0;
  int64_t utcSeconds = 0;
};

constexpr size_t kMaxInspectBytes = 16384;
// DNS over TLS and over QUIC.
constexpr uint16_t kDnsOverTlsPort = 853;
// The name Firefox looks up to learn whether it may use its own encrypted DNS.
constexpr const char kDohCanary[] = "use-application-dns.net";

// A host name kept in the verdict itself, so that a decision allocates
// nothing. Longer texts are cut at kCapacity bytes.
class HostName {
 public:
  static constexpr size_t kCapacity = 253;
  static constexpr size_t kPadding = 8;  // zero bytes after the name, for hashing in place
  HostName() { memset(text_, 0, kPadding); }
  HostName& operator=(const char* s) {
    assign(s, strlen(s));
    return *this;
  }
  void assign(const char* s, size_t n) {
    length_ = n < kCapacity ? n : kCapacity;
    memcpy(text_, s, length_);
    memset(text_ + length_, 0, kPadding);
  }
  void clear() { assign("", 0); }
  bool empty() const { return length_ == 0; }
  size_t size() const { return length_; }
  const char* c_str() const { return text_; }
  const char* begin() const { return text_; }
  const char* end() const { return text_ + length_; }
  std::string str() const { return std::string(text_, length_); }
  // A parser writes the name straight into buffer() (kCapacity + 1 bytes);
  // take(n) then sets its length, n at most kCapacity, and zeroes the padding.
  char* buffer() { return text_; }
  void take(size_t n) {
    length_ = n < kCapacity ? n : kCapacity;
    memset(text_ + length_, 0, kPadding);
  }
  bool operator==(const char* s) const { return strlen(s) == length_ && memcmp(s, text_, length_) == 0; }
  bool operator==(const std::string& s) const { return s.size() == length_ && memcmp(s.data(), text_, length_) == 0; }
  template <typename Stream>
  friend Stream& operator<<(Stream& out, const HostName& h) {
    out << h.c_str();
    return out;
  }

 private:
  size_t length_ = 0;
  char text_[kCapacity + kPadding];
};

// What decided a block, for the block log: "list" for a listed name,
// "words:porn+tube" for the words the name analysis weighed, "keywords:..."
// for keywords of a request. Only characters a host name may hold and ':'
// '+'; longer texts are cut.
class VerdictDetail {
 public:
  static constexpr size_t kCapacity = 47;
  VerdictDetail() { text_[0] = '\0'; }
  void assign(const char* s, size_t n);
  void append(const char* s, size_t n);
  void clear() { length_ = 0, text_[0] = '\0'; }
  bool empty() const { return length_ == 0; }
  size_t size() const { return length_; }
  const char* c_str() const { return text_; }

 private:
  uint8_t length_ = 0;
  char text_[kCapacity + 1];
};

struct Verdict {
  bool block = false;
  Reason reason = Reason::kNone;
  VerdictDetail detail;  // for an adult block: what decided it
  HostName host;  // host name seen (DNS, TLS server name, HTTP Host), may be empty
  Carrier carrier = Carrier::kNone;  // kHttp: a plain HTTP request, a 403 page may be sent
  uint16_t dnsType = 0;              // kDns: the type asked for
  bool dnsNoData = false;            // a blocked lookup to answer "no records" rather than "no such name"
  const char* safeName = nullptr;    // kSafeSearch: the name to ask instead
  bool isHttp() const { return carrier == Carrier::kHttp; }
};

// What the engine needs of its surroundings, given once at load.
// Every text here is UTF-8, as the paths of a Context are.
struct Environment {
  // Expands %VAR% references; the library passes ExpandEnvironmentStringsW's.
  std::string (*expand)(const std::string& text) = nullptr;
  // Long form of a path where the platform knows it (GetLongPathNameW's); may be null.
  std::string (*longPath)(const std::string& path) = nullptr;
  std::string windowsDirectory;  // e.g. "C:\\Windows"
  std::string controlProgram;    // full path of Mossgrave.exe, always allowed
  std::string listDirectory;     // folder of the list files, may be empty
  // The list image's bytes (lists.img of the list folder, mapped or read by
  // the caller); null when there is none. Its lists and name analysis join
  // the built-in lists and the list files.
  std::shared_ptr<const ImageBytes> listImage;
  // Where a line about the lists goes (an image refused); may be null.
  void (*log)(const std::string& line) = nullptr;
  // A program file's version information, for the chat rule and the list of
  // forbidden programs (read for the listed files at Load); may be null.
  IdentifyFn identify = nullptr;
};

struct HttpRequest;
// Reads the host name the bytes of c carry into v (host, carrier, DNS type),
// as the engine does before it judges them; the rest of v stays. For a
// plain HTTP request answers the request's fields, built in httpSpace
// (sizeof(HttpRequest) bytes, suitably aligned); else null.
HttpRequest* ReadCarriedHost(const Context& c, Verdict* v, void* httpSpace);

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Builds the rules from a settings text (NUL-terminated, as unsealed) in
  // UTF-8: the stored text is GBK, and the caller turns it into UTF-8 first
  // so that its paths compare with the host's in Unicode.
  // One rule set is made for each profile the text defines (an older text:
  // profile 1 alone), one for the accounts not filtered, and one for the
  // system accounts, of the default profile's name rules.
  // An empty or null text means no restriction. The lists are made at the
  // first Load (built-in lists, env.listImage, the files of
  // env.listDirectory) and kept for later ones with the same folder and
  // image. The password is not kept.
  // Load must not run while another thread is in Decide: a library that
  // reloads builds a second Engine and swaps it in.
  void Load(const char* settingsText, const Environment& env);

  // Lists made elsewhere (tests, the bench, an engine before this one);
  // later Loads keep them.
  void SetLists(std::shared_ptr<const FilterLists> lists);
  std::shared_ptr<const FilterLists> Lists() const { return lists_; }

  // The rules for the traffic of an account, by its SID's text
  // ("S-1-5-21-...-1001"): its profile's, those of no rule for an account
  // not filtered, the default profile's name rules for SYSTEM, LOCAL
  // SERVICE and NETWORK SERVICE, and the default profile's for any other
  // account and for "" (an account that could not be learned). Valid
  // until the next Load; for Context::rules.
  const RuleSet* RulesFor(const std::string& sid) const;
  // The profile an account follows, as RulesFor picks it: 0 not filtered,
  // 1 to 8; a system account's is the default profile.
  int ProfileOf(const std::string& sid) const;

  // The decision for a new connection, a datagram, or the first bytes sent.
  // Safe to call from many threads at once.
  Verdict Decide(const Context& context) const;

  // The local time, from UTC, of the zone the settings were saved under
  // ("Time zone:"). False, local untouched, when they name none that can be
  // read: the computer's own local time holds then.
  bool SavedZoneTime(const LocalTime& utc, LocalTime* local) const;
  // The zone rule itself; false when the settings name none.
  bool SavedZone(ZoneRule* zone) const;
  // Whether a decision under these rules needs the account's time online
  // and grants: a budget, a program budget, or a pause of any account. The
  // library reads the count only then.
  bool NeedsTime(const RuleSet* rules) const;
  // Whether a decision under these rules can change with the time alone:
  // a time window, or what NeedsTime names. Under rules that cannot, the
  // same bytes are judged the same until the next Load.
  bool ReadsClock(const RuleSet* rules) const;
  // Whether the profile of these rules (null: the default's) records the
  // sites its programs reach.
  bool RecordsSites(const RuleSet* rules) const;
  // Today's extra minutes and a pause's end (UTC seconds, 0 none) of the
  // account at the instant (UTC seconds).
  void Grants(const std::string& sid, int64_t utcSeconds, int* extraMinutes, int64_t* pausedUntil) const;

  // "Enable log:" and "Log save time:" of the text loaded: one for the
  // computer, whatever the profile.
  bool LogEnabled() const;
  int LogKeepDays() const;

  // A short HTTP 403 answer with a Chinese (GBK) page naming the reason.
  static std::string BlockPage(const Verdict& verdict);

 private:
  struct Loaded;
  std::unique_ptr<Loaded> loaded_;
  const RuleSet* default_ = nullptr;  // the default profile's, of loaded_
  std::shared_ptr<const FilterLists> lists_;
  std::string listFolder_;
  std::shared_ptr<const ImageBytes> listImage_;
  bool listsGiven_ = false;
};

}  // namespace qv
