/*
 * Reads the service's options from its key and runs the service's passes: CServiceCore brings
 * together the settings watch, the interface DNS keeper, the browser policy keeper and the
 * resolver host. Each Tick gathers what changed (resolver listening, settings and list image, the
 * account at the screen) and points the interfaces at the resolver or back. It then re-applies the
 * policies when due and sends the resolver its inputs at most once per pass. Stop returns the
 * interfaces before the resolver is stopped. RestoreInterfaces and RemoveBrowserPolicies build
 * fresh keepers on the same records, so they work without the service running.
 */
#include "service/servicecore.h"

#include "quorvane/widetext.h"
#include "service/recordkey.h"

namespace mgsvc {
namespace {

constexpr uint16_t kDnsPort = 53;
constexpr uint64_t kUserEveryMs = 5000;        // besides every session change
constexpr uint64_t kInterfacesEveryMs = 5000;  // besides every change the system reports
constexpr uint64_t kPoliciesEveryMs = 30000;   // an administrator's edit is looked at again
constexpr uint64_t kRetryMs = 2000;            // after a step failed: soon, but not at every pass
constexpr uint64_t kListenEveryMs = 30000;     // a port held by another program may come free

// Each server becomes an endpoint through EndpointOf, with kDnsPort given as the port; the order
// of the list is kept.
std::vector<std::string> Endpoints(const ServerList& servers) {
  std::vector<std::string> out;
  for (const std::string& s : servers) out.push_back(EndpointOf(s, kDnsPort));
  return out;
}

}  // namespace

// A key that cannot be opened, or a value that is missing or not text, leaves that option at its
// default. Listen is replaced only when at least one endpoint parses, so an empty or unreadable
// value keeps the loopback pair. Upstreams takes the parse result as it is, and an empty result
// means the interfaces' own servers.
CoreOptions ReadCoreOptions() {
  CoreOptions options;
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServiceKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return options;
  const PolicyData listen = ReadValue(key, L"Listen");
  const PolicyData upstreams = ReadValue(key, L"Upstreams");
  const PolicyData interfaces = ReadValue(key, L"Interfaces");
  RegCloseKey(key);
  if (interfaces.kind == PolicyData::kText) options.interfacesKey = WideFromUtf8(interfaces.text);
  if (listen.kind == PolicyData::kText) {
    std::vector<std::string> l = ParseEndpointList(listen.text.data(), listen.text.size(), kDnsPort);
    if (!l.empty()) options.listen = l;
  }
  if (upstreams.kind == PolicyData::kText)
    options.upstreams = ParseEndpointList(upstreams.text.data(), upstreams.text.size(), kDnsPort);
  return options;
}

CServiceCore::CServiceCore(IInterfaceDns* interfaces, IResolverHost* resolver, CoreOptions options,
                           std::string listDirectory, const std::wstring& recordRoot, const std::wstring& policyRoot,
                           UserSource user)
    : interfaces_(interfaces),
      resolver_(resolver),
      options_(std::move(options)),
      watch_(std::move(listDirectory)),
      dns_(interfaces, CRecordKey(recordRoot + L"\\Dns")),
      policies_(policyRoot, CRecordKey(recordRoot + L"\\Policies")),
      user_(user) {}

void CServiceCore::Start() {
  // Once started, further calls do nothing; a failed start leaves started_ false, and Tick then
  // retries it.
  if (!started_) started_ = resolver_->Start(options_.listen);
}

void CServiceCore::UpdateResolver() {
  ResolverInputs in;
  in.settings = settingsUtf8_;
  in.listImage = watch_.image();
  in.listDirectory = watch_.listDirectory();
  in.userSid = userSid_;
  in.upstreams = options_.upstreams.empty() ? upstreams_ : options_.upstreams;
  resolver_->Update(in);
}

void CServiceCore::Tick(uint64_t nowMs, bool sessionChanged, bool interfacesChanged) {
  // On the first pass everything counts as changed, so the resolver gets its inputs and both the
  // interfaces and the policies are applied at once.
  bool inputsChanged = first_;
  bool rulesChanged = first_;
  // Setting lastStart_ on the first pass makes a failed listen wait the full 30 s from that pass:
  // first Tick at 1000, next try at 31000 or later.
  if (first_) lastStart_ = nowMs;
  if (!started_ && nowMs - lastStart_ >= kListenEveryMs) {
    lastStart_ = nowMs;
    started_ = resolver_->Start(options_.listen);
    inputsChanged = inputsChanged || started_;
  }
  if (watch_.Check()) {
    std::string utf8;
    // A text the system cannot convert restricts nothing, as in the library.
    if (!watch_.text().empty() && quorvane::SettingsTextToUtf8(watch_.text().c_str(), &utf8)) settingsUtf8_ = utf8;
    else settingsUtf8_.clear();
    const NameRules rules = ReadNameRules(settingsUtf8_.c_str());
    // Rules count as changed only when the parsed rules differ, so a save that touches other
    // settings still updates the resolver but does not force the DNS and policy steps early.
    rulesChanged = rulesChanged || rules != rules_;
    rules_ = rules;
    inputsChanged = true;
  }
  if (first_ || sessionChanged || nowMs - lastUser_ >= kUserEveryMs) {
    lastUser_ = nowMs;
    // Without a user source the account reads as empty.
    const std::string sid = user_ ? user_() : std::string();
    if (sid != userSid_) {
      userSid_ = sid;
      inputsChanged = true;
    }
  }
  // Ours only while the resolver answers: servers that nobody answers on
  // would leave the computer without names.
  const bool ours = rules_.names && started_ && resolver_->Listening();
  // DNS is re-applied on the first pass, a rule change, an interface change or a change of
  // ownership. Otherwise it waits 5000 ms, or 2000 ms after a failed pass: a failure at 10000 is
  // retried at 12000.
  if (first_ || rulesChanged || interfacesChanged || ours != interfacesOurs_ ||
      nowMs - lastDns_ >= (dnsFailed_ ? kRetryMs : kInterfacesEveryMs)) {
    lastDns_ = nowMs;
    ServerList upstreams;
    // Before the computer's lookups come to it, the resolver has its rules,
    // the account and where to send the rest.
    if (ours && !interfacesOurs_ && dns_.Upstreams(&upstreams)) {
      if (!upstreams.empty()) upstreams_ = Endpoints(upstreams);
      UpdateResolver();
      inputsChanged = false;
    }
    // Apply fills upstreams with the servers it found; a failure shortens the wait before the next
    // try.
    dnsFailed_ = !dns_.Apply(ours, &upstreams);
    interfacesOurs_ = ours;
    const std::vector<std::string> endpoints = Endpoints(upstreams);
    // An empty list keeps the previous upstreams, so a pass that found none does not leave the
    // resolver without servers to forward to.
    if (endpoints != upstreams_ && !upstreams.empty()) {
      upstreams_ = endpoints;
      inputsChanged = true;
    }
  }
  // Policies are re-applied every 30 s, 2 s after a failure, or at once when the rules changed.
  if (first_ || rulesChanged || nowMs - lastPolicies_ >= (policiesFailed_ ? kRetryMs : kPoliciesEveryMs)) {
    lastPolicies_ = nowMs;
    policiesFailed_ = !policies_.Apply(rules_.names, rules_.safeSearch);
  }
  // A single Update per pass, however many inputs changed.
  if (inputsChanged) UpdateResolver();
  first_ = false;
}

void CServiceCore::Stop() {
  // The interfaces are put back before the resolver stops, so the computer is never pointed at a
  // resolver that no longer answers.
  dns_.Apply(false, nullptr);
  interfacesOurs_ = false;
  if (started_) resolver_->Stop();
  started_ = false;
}

bool RestoreInterfaces(IInterfaceDns* interfaces) {
  // The keeper works from the records alone, so the failure action and the uninstaller undo what a
  // service that is no longer running left behind.
  CDnsKeeper keeper(interfaces, CRecordKey(DnsRecordPath()));
  return keeper.Apply(false, nullptr);
}

bool RemoveBrowserPolicies() {
  CPolicyKeeper keeper(kPolicyRoot, CRecordKey(PolicyRecordPath()));
  return keeper.RemoveAll();
}

}  // namespace mgsvc
