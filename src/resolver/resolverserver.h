// The filtering resolver: one event loop that owns its sockets, for a
// program to host on a thread of its own (the Windows service, and
// `mgfilter serve`).
//
//   qv::ResolverConfig config;
//   config.listen = {"127.0.0.1:53", "[::1]:53"};
//   config.upstreams = {"192.168.1.1:53"};
//   qv::ResolverServer server(config);
//   if (!server.Open(&error)) ...           // binds the listeners; nothing runs yet
//   server.SetEngine(engine);                // before Run or at any time after
//   std::thread loop([&] { server.Run(); }); // serves until Stop
//   ...
//   server.SetEngine(newer);                 // a save: lookups from now on judged by it
//   server.SetAccount(sid);                  // whose profile judges lookups
//   server.Stop();                           // from any thread; Run returns
//   loop.join();
//
// Lookups come over UDP and TCP on each listen address. Each is judged
// (lookupjudge.h); one that is not answered at once is answered from the
// cache or sent to an upstream server over UDP, from a random source port
// and under a random id, and again over TCP when the UDP answer is cut
// short. A SERVFAIL or REFUSED from one upstream is asked of the next
// untried one. A lookup no upstream answers within 4.5 seconds is answered
// SERVFAIL. EDNS, DO, AD and CD travel as the client sent them. Without an
// engine every lookup is sent on unjudged. Lookups are judged by the
// rules of the account given (SetAccount; the profile Engine::RulesFor
// picks), whose lookups come without their program. SetEngine, SetUpstreams, SetAccount
// and Stop may be called from any thread; the rest from the hosting one.
// Before Run the first three take effect at once, so a host can open the
// sockets, give the rules and only then serve.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filter/engine.h"

namespace qv {

struct ResolverConfig {
  std::vector<std::string> listen;     // "ADDR:PORT", IPv6 as "[::1]:53"
  std::vector<std::string> upstreams;  // the same form
  size_t cacheEntries = 10000;
  // The account whose profile judges lookups, by its SID's text; "" the
  // default profile (as Engine::RulesFor picks).
  std::string account;
  // Called on the loop's thread for each lookup the rules answered or
  // rewrote (for a block log); may be empty.
  std::function<void(const Verdict&, const std::string& account)> onVerdict;
};

struct ResolverCounters {
  uint64_t queries = 0;     // lookups read
  uint64_t blocked = 0;     // answered by the rules
  uint64_t cacheHits = 0;
  uint64_t forwarded = 0;   // sent upstream (each try counts)
  uint64_t viaTcp = 0;      // asked again over TCP after a cut answer
  uint64_t servFail = 0;    // no upstream answered in time
  uint64_t malformed = 0;   // unreadable, dropped or answered FORMERR/NOTIMP
};

class ResolverServer {
 public:
  explicit ResolverServer(ResolverConfig config);
  ~ResolverServer();
  ResolverServer(const ResolverServer&) = delete;
  ResolverServer& operator=(const ResolverServer&) = delete;

  // Binds every listen address, UDP and TCP (port 0: one the system picks,
  // the same for both). False, with the address and the reason in *error,
  // when one cannot be bound or an address is malformed.
  bool Open(std::string* error);
  // The port listen address i was bound to; 0 before Open.
  uint16_t Port(size_t i) const;
  // Serves until Stop.
  void Run();
  void Stop();

  // The rules lookups are judged by; applied, when given, runs on the
  // serving thread once they are: every lookup read after it meets them.
  void SetEngine(std::shared_ptr<const Engine> engine, std::function<void()> applied = nullptr);
  // Where lookups go from now on (the form of ResolverConfig::upstreams);
  // false, with the culprit in *error and nothing changed, when one is
  // malformed.
  bool SetUpstreams(const std::vector<std::string>& upstreams, std::string* error);
  void SetAccount(const std::string& sid);
  std::string Account() const;
  ResolverCounters Counters() const;

  struct Impl;  // the loop's insides (serverimpl.h)

 private:
  std::unique_ptr<Impl> impl_;
};

// "ADDR:PORT" or "[ADDR]:PORT" into its parts (port 0 to 65535); false
// when malformed.
bool SplitEndpoint(const std::string& text, std::string* address, uint16_t* port);

}  // namespace qv
