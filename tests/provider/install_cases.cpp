#include "install_cases.h"

#include <cwchar>

namespace {

const wchar_t kTcp6Chain[] = L"Layered TCP/IPv6 over [MSAFD Tcpip [TCP/IPv6]]";
const wchar_t kUdp6Chain[] = L"Layered UDP/IPv6 over [MSAFD Tcpip [UDP/IPv6]]";

std::string SkipLine(DWORD id, int length) {
  return "Chain over catalogue entry " + std::to_string(id) + " skipped: chain length " +
         std::to_string(length) + "\n";
}

}  // namespace

Expected Usual(const Bases& b, std::vector<ExpectedChain> ipv4, std::vector<std::string> skipLines) {
  if (b.tcp6) ipv4.push_back({kTcp6Chain, IPPROTO_TCP, {b.tcp6}, AF_INET6});
  if (b.udp6) ipv4.push_back({kUdp6Chain, IPPROTO_UDP, {b.udp6}, AF_INET6});
  return Expected{ipv4, skipLines};
}

const std::vector<InstallCase> kInstallCases = {
    {"three base providers",
     [](CSimCatalogue& sim, CatalogueKind kind, bool ipv6) {
       Bases b = AddUsualProviders(sim, kind, ipv6);
       return Usual(b, {{L"Layered TCP/IP over [MSAFD Tcpip [TCP/IP]]", IPPROTO_TCP, {b.tcp}},
                        {L"Layered UDP/IP over [MSAFD Tcpip [UDP/IP]]", IPPROTO_UDP, {b.udp}},
                        {L"Layered RAW/IP over [MSAFD Tcpip [RAW/IP]]", 0, {b.raw}}});
     }},
    {"another layered chain first for TCP",
     [](CSimCatalogue& sim, CatalogueKind kind, bool ipv6) {
       Bases b = AddUsualProviders(sim, kind, ipv6);
       DWORD chain = AddForeignChainFirst(sim, b.tcp, 2, L"Other over [TCP]", kind);
       const WSAPROTOCOL_INFOW* r = sim.FindById(chain, kind);
       return Usual(b, {{L"Layered TCP/IP over [Other over [TCP]]", IPPROTO_TCP,
                         {r->ProtocolChain.ChainEntries[0], b.tcp}},
                        {L"Layered UDP/IP over [MSAFD Tcpip [UDP/IP]]", IPPROTO_UDP, {b.udp}},
                        {L"Layered RAW/IP over [MSAFD Tcpip [RAW/IP]]", 0, {b.raw}}});
     }},
    {"another product's layered entry first for TCP",
     [](CSimCatalogue& sim, CatalogueKind kind, bool ipv6) {
       Bases b = AddUsualProviders(sim, kind, ipv6);
       AddForeignLayeredFirst(sim, b.tcp, kind);
       return Usual(b, {{L"Layered TCP/IP over [MSAFD Tcpip [TCP/IP]]", IPPROTO_TCP, {b.tcp}},
                        {L"Layered UDP/IP over [MSAFD Tcpip [UDP/IP]]", IPPROTO_UDP, {b.udp}},
                        {L"Layered RAW/IP over [MSAFD Tcpip [RAW/IP]]", 0, {b.raw}}});
     }},
    {"layered entries first for every protocol, with a chain behind one",
     [](CSimCatalogue& sim, CatalogueKind kind, bool ipv6) {
       Bases b = AddUsualProviders(sim, kind, ipv6);
       AddForeignLayeredFirst(sim, b.raw, kind);
       DWORD chain = AddForeignChainFirst(sim, b.tcp, 2, L"Other over [TCP]", kind);
       AddForeignLayeredFirst(sim, b.udp, kind);
       AddForeignLayeredFirst(sim, b.tcp, kind);
       const WSAPROTOCOL_INFOW* r = sim.FindById(chain, kind);
       return Usual(b, {{L"Layered TCP/IP over [Other over [TCP]]", IPPROTO_TCP,
                         {r->ProtocolChain.ChainEntries[0], b.tcp}},
                        {L"Layered UDP/IP over [MSAFD Tcpip [UDP/IP]]", IPPROTO_UDP, {b.udp}},
                        {L"Layered RAW/IP over [MSAFD Tcpip [RAW/IP]]", 0, {b.raw}}});
     }},
    {"a chain of six first for TCP takes the seventh place",
     [](CSimCatalogue& sim, CatalogueKind kind, bool ipv6) {
       Bases b = AddUsualProviders(sim, kind, ipv6);
       DWORD chain = AddForeignChainFirst(sim, b.tcp, 6, L"Six", kind);
       const WSAPROTOCOL_INFOW* r = sim.FindById(chain, kind);
       const DWORD* e = r->ProtocolChain.ChainEntries;
       return Usual(b, {{L"Layered TCP/IP over [Six]", IPPROTO_TCP, {e[0], e[1], e[2], e[3], e[4], b.tcp}},
                        {L"Layered UDP/IP over [MSAFD Tcpip [UDP/IP]]", IPPROTO_UDP, {b.udp}},
                        {L"Layered RAW/IP over [MSAFD Tcpip [RAW/IP]]", 0, {b.raw}}});
     }},
    {"a full chain of seven first for TCP is skipped",
     [](CSimCatalogue& sim, CatalogueKind kind, bool ipv6) {
       Bases b = AddUsualProviders(sim, kind, ipv6);
       DWORD chain = AddForeignChainFirst(sim, b.tcp, MAX_PROTOCOL_CHAIN, L"Seven", kind);
       return Usual(b,
                    {{L"Layered UDP/IP over [MSAFD Tcpip [UDP/IP]]", IPPROTO_UDP, {b.udp}},
                     {L"Layered RAW/IP over [MSAFD Tcpip [RAW/IP]]", 0, {b.raw}}},
                    {SkipLine(chain, MAX_PROTOCOL_CHAIN)});
     }},
    {"no UDP provider leaves that chain out, for IPv6 too",
     [](CSimCatalogue& sim, CatalogueKind kind, bool ipv6) {
       DWORD raw = sim.AddBaseProvider(L"RAW", AF_INET, 0, SOCK_RAW, kRawFlags, kind);
       DWORD tcp = sim.AddBaseProvider(L"TCP", AF_INET, IPPROTO_TCP, SOCK_STREAM, kTcpFlags, kind);
       Expected e{{{L"Layered TCP/IP over [TCP]", IPPROTO_TCP, {tcp}}, {L"Layered RAW/IP over [RAW]", 0, {raw}}},
                  {}};
       if (ipv6) {
         DWORD tcp6 = sim.AddBaseProvider(L"TCP6", AF_INET6, IPPROTO_TCP, SOCK_STREAM, kTcpFlags, kind);
         e.chains.push_back({L"Layered TCP/IPv6 over [TCP6]", IPPROTO_TCP, {tcp6}, AF_INET6});
       }
       return e;
     }},
    {"raw provider alone of IPv4 (with IPv6 UDP alone)",
     [](CSimCatalogue& sim, CatalogueKind kind, bool ipv6) {
       DWORD udp6 = ipv6 ? sim.AddBaseProvider(L"UDP6", AF_INET6, IPPROTO_UDP, SOCK_DGRAM, kUdpFlags, kind) : 0;
       DWORD raw = sim.AddBaseProvider(L"RAW", AF_INET, 0, SOCK_RAW, kRawFlags, kind);
       Expected e{{{L"Layered RAW/IP over [RAW]", 0, {raw}}}, {}};
       if (ipv6) e.chains.push_back({L"Layered UDP/IPv6 over [UDP6]", IPPROTO_UDP, {udp6}, AF_INET6});
       return e;
     }},
    {"a very long base name is cut to fit",
     [](CSimCatalogue& sim, CatalogueKind kind, bool ipv6) {
       std::wstring longName(WSAPROTOCOL_LEN, L'x');
       DWORD raw = sim.AddBaseProvider(longName.c_str(), AF_INET, 0, SOCK_RAW, kRawFlags, kind);
       auto cut = [](const std::wstring& pattern) {
         return pattern + std::wstring(WSAPROTOCOL_LEN - pattern.size() - 1, L'x') + L"]";
       };
       Expected e{{{cut(L"Layered RAW/IP over ["), 0, {raw}}}, {}};
       if (ipv6) {
         DWORD tcp6 = sim.AddBaseProvider(longName.c_str(), AF_INET6, IPPROTO_TCP, SOCK_STREAM, kTcpFlags, kind);
         e.chains.push_back({cut(L"Layered TCP/IPv6 over ["), IPPROTO_TCP, {tcp6}, AF_INET6});
       }
       return e;
     }},
    {"IPv6 providers before the IPv4 ones",
     [](CSimCatalogue& sim, CatalogueKind kind, bool) {
       Bases b;
       b.udp6 = sim.AddBaseProvider(L"MSAFD Tcpip [UDP/IPv6]", AF_INET6, IPPROTO_UDP, SOCK_DGRAM, kUdpFlags, kind);
       b.tcp6 = sim.AddBaseProvider(L"MSAFD Tcpip [TCP/IPv6]", AF_INET6, IPPROTO_TCP, SOCK_STREAM, kTcpFlags, kind);
       b.raw = sim.AddBaseProvider(L"MSAFD Tcpip [RAW/IP]", AF_INET, 0, SOCK_RAW, kRawFlags, kind);
       b.udp = sim.AddBaseProvider(L"MSAFD Tcpip [UDP/IP]", AF_INET, IPPROTO_UDP, SOCK_DGRAM, kUdpFlags, kind);
       b.tcp = sim.AddBaseProvider(L"MSAFD Tcpip [TCP/IP]", AF_INET, IPPROTO_TCP, SOCK_STREAM, kTcpFlags, kind);
       return Usual(b, {{L"Layered TCP/IP over [MSAFD Tcpip [TCP/IP]]", IPPROTO_TCP, {b.tcp}},
                        {L"Layered UDP/IP over [MSAFD Tcpip [UDP/IP]]", IPPROTO_UDP, {b.udp}},
                        {L"Layered RAW/IP over [MSAFD Tcpip [RAW/IP]]", 0, {b.raw}}});
     },
     true},
    {"another product's entries first for IPv6: a layered one for TCP, a chain for UDP",
     [](CSimCatalogue& sim, CatalogueKind kind, bool) {
       Bases b = AddUsualProviders(sim, kind);
       AddForeignLayeredFirst(sim, b.tcp6, kind);
       DWORD chain = AddForeignChainFirst(sim, b.udp6, 3, L"Other over [UDP6]", kind);
       const DWORD* e = sim.FindById(chain, kind)->ProtocolChain.ChainEntries;
       return Expected{{{L"Layered TCP/IP over [MSAFD Tcpip [TCP/IP]]", IPPROTO_TCP, {b.tcp}},
                        {L"Layered UDP/IP over [MSAFD Tcpip [UDP/IP]]", IPPROTO_UDP, {b.udp}},
                        {L"Layered RAW/IP over [MSAFD Tcpip [RAW/IP]]", 0, {b.raw}},
                        {kTcp6Chain, IPPROTO_TCP, {b.tcp6}, AF_INET6},
                        {L"Layered UDP/IPv6 over [Other over [UDP6]]", IPPROTO_UDP, {e[0], e[1], b.udp6}, AF_INET6}},
                       {}};
     },
     true},
    {"a full chain of seven first for TCP over IPv6 is skipped",
     [](CSimCatalogue& sim, CatalogueKind kind, bool) {
       Bases b = AddUsualProviders(sim, kind);
       DWORD chain = AddForeignChainFirst(sim, b.tcp6, MAX_PROTOCOL_CHAIN, L"Seven", kind);
       return Expected{{{L"Layered TCP/IP over [MSAFD Tcpip [TCP/IP]]", IPPROTO_TCP, {b.tcp}},
                        {L"Layered UDP/IP over [MSAFD Tcpip [UDP/IP]]", IPPROTO_UDP, {b.udp}},
                        {L"Layered RAW/IP over [MSAFD Tcpip [RAW/IP]]", 0, {b.raw}},
                        {kUdp6Chain, IPPROTO_UDP, {b.udp6}, AF_INET6}},
                       {SkipLine(chain, MAX_PROTOCOL_CHAIN)}};
     },
     true},
};

std::vector<InstallSetup> InstallSetups() {
  std::vector<InstallSetup> setups;
  for (size_t i = 0; i < kInstallCases.size(); ++i)
    for (bool ipv6 : {false, true})
      if (ipv6 || !kInstallCases[i].ipv6Only) setups.push_back({kInstallCases[i], ipv6, i});
  return setups;
}

std::string SetupName(const InstallSetup& setup) {
  return "Case" + std::to_string(setup.index) + (setup.ipv6 ? "_Ipv6" : "_Ipv4Only");
}

void ExpectInstalled(const CSimCatalogue& sim, CatalogueKind kind,
                     const std::vector<WSAPROTOCOL_INFOW>& before, const Expected& expected) {
  const std::vector<WSAPROTOCOL_INFOW>& after = sim.Records(kind);
  const size_t own = 1 + expected.chains.size();
  ASSERT_EQ(before.size() + own, after.size());

  const WSAPROTOCOL_INFOW& layered = after[0];
  EXPECT_TRUE(IsUnder(layered, kLayeredProviderGuid));
  EXPECT_EQ(L"Layered IP", NameOf(layered));
  EXPECT_EQ(LAYERED_PROTOCOL, layered.ProtocolChain.ChainLen);
  EXPECT_EQ(AF_INET, layered.iAddressFamily);
  EXPECT_EQ(0, layered.iProtocol);
  EXPECT_EQ(SOCK_RAW, layered.iSocketType);
  EXPECT_EQ(kRawFlags & ~kIfs, layered.dwServiceFlags1);
  EXPECT_EQ(L"Quorvane.dll", sim.PathOf(layered.dwCatalogEntryId, kind));

  for (size_t i = 0; i < expected.chains.size(); ++i) {
    SCOPED_TRACE(i);
    const WSAPROTOCOL_INFOW& chain = after[1 + i];
    const ExpectedChain& want = expected.chains[i];
    EXPECT_TRUE(IsUnder(chain, kChainProviderGuid));
    EXPECT_EQ(want.name, NameOf(chain));
    EXPECT_EQ(want.protocol, chain.iProtocol);
    EXPECT_EQ(want.family, chain.iAddressFamily);
    EXPECT_EQ(0u, chain.dwServiceFlags1 & kIfs);
    EXPECT_NE(0u, chain.dwServiceFlags1);  // the other flags are kept
    std::vector<DWORD> chainWanted{layered.dwCatalogEntryId};
    chainWanted.insert(chainWanted.end(), want.tail.begin(), want.tail.end());
    EXPECT_EQ(chainWanted, ChainOf(chain));
    EXPECT_EQ(L"Quorvane.dll", sim.PathOf(chain.dwCatalogEntryId, kind));
  }

  const std::vector<WSAPROTOCOL_INFOW> rest(after.begin() + own, after.end());
  EXPECT_TRUE(SameRecords(before, rest));
}

size_t CountUnder(const CSimCatalogue& sim, CatalogueKind kind, const GUID& g) {
  size_t n = 0;
  for (const auto& r : sim.Records(kind))
    if (IsUnder(r, g)) ++n;
  return n;
}

void ExpectChainsLeadWithin(const CSimCatalogue& sim, CatalogueKind kind) {
  DWORD layeredId = 0;
  const auto& records = sim.Records(kind);
  ASSERT_TRUE(FindProviderEntry(records.data(), static_cast<int>(records.size()), kLayeredProviderGuid,
                                &layeredId));
  for (const auto& r : records) {
    if (!IsUnder(r, kChainProviderGuid)) continue;
    const std::vector<DWORD> chain = ChainOf(r);
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(layeredId, chain[0]);
    for (size_t k = 1; k < chain.size(); ++k) EXPECT_NE(nullptr, sim.FindById(chain[k], kind)) << chain[k];
    const WSAPROTOCOL_INFOW* base = sim.FindById(chain.back(), kind);
    if (!base) continue;
    EXPECT_EQ(BASE_PROTOCOL, base->ProtocolChain.ChainLen);
    EXPECT_EQ(r.iProtocol, base->iProtocol);
    EXPECT_EQ(r.iAddressFamily, base->iAddressFamily);
  }
}

void InstallIpv4ChainsOnly(CSimCatalogue& sim) {
  const struct {
    BaseKind kind;
    const wchar_t* pattern;
  } chains[] = {{kBaseTcp, L"Layered TCP/IP over [%s]"},
                {kBaseUdp, L"Layered UDP/IP over [%s]"},
                {kBaseRaw, L"Layered RAW/IP over [%s]"}};
  for (CatalogueKind kind : {kNativeCatalogue, kWow32Catalogue}) {
    if (kind == kWow32Catalogue && !sim.m_hasWow32) continue;
    std::vector<WSAPROTOCOL_INFOW> records = sim.Records(kind);
    BaseEntries bases;
    PickBaseEntries(records.data(), static_cast<int>(records.size()), &bases);
    ASSERT_TRUE(bases.found[kBaseRaw]);
    WSAPROTOCOL_INFOW entry;
    MakeLayeredEntry(bases.record[kBaseRaw], &entry);
    const DWORD layeredId = sim.AddRecord(entry, kLayeredProviderGuid, kind);
    for (const auto& c : chains)
      if (bases.found[c.kind] && MakeChainEntry(bases.record[c.kind], bases.id[c.kind], layeredId, c.pattern, &entry))
        sim.AddRecord(entry, kChainProviderGuid, kind);
    records = sim.Records(kind);
    std::vector<DWORD> ids(records.size());
    ComposeProviderOrder(records.data(), static_cast<int>(records.size()), ids.data());
    ASSERT_EQ(0, sim.WriteProviderOrder(kind, ids.data(), static_cast<DWORD>(ids.size())));
  }
}
