// An earlier version chained the IPv4 providers only. At every start the
// platform refuses a second layered entry and the installation stops there,
// so entries short of a chain are taken out and made afresh, once.
#include <functional>

#include "install_cases.h"

namespace {

// Printed when earlier entries fall short of a full set, before they are taken out and installed
// again.
const char kIncomplete[] = "Filter entries incomplete; installing anew\n";
// Printed when the install call is refused on a later start, with the entries left as they are.
const char kRefused[] = "WSCInstallProvider failed 10022\n";

// The chains an earlier version made: one each over the IPv4 TCP, UDP and RAW base providers.
std::vector<ExpectedChain> Ipv4Chains(const Bases& b) {
  return {{L"Layered TCP/IP over [MSAFD Tcpip [TCP/IP]]", IPPROTO_TCP, {b.tcp}},
          {L"Layered UDP/IP over [MSAFD Tcpip [UDP/IP]]", IPPROTO_UDP, {b.udp}},
          {L"Layered RAW/IP over [MSAFD Tcpip [RAW/IP]]", 0, {b.raw}}};
}

// Line for a chain that is already 7 long; for example, SkipLine(12) reads "Chain over catalogue
// entry 12 skipped: chain length 7".
std::string SkipLine(DWORD id) {
  return "Chain over catalogue entry " + std::to_string(id) + " skipped: chain length 7\n";
}

struct UpgradeCase {
  const char* what;
  bool wow32;
  Wow32Layout layout;
  // Fills a catalogue and answers what a fresh installation leaves there.
  std::function<Expected(CSimCatalogue&, CatalogueKind)> providers;
  // Whether the earlier entries count as incomplete and get replaced; false where nothing more
  // could be chained.
  bool installsAnew;
};

Expected UsualWithIpv6(CSimCatalogue& sim, CatalogueKind kind) {
  Bases b = AddUsualProviders(sim, kind);
  return Usual(b, Ipv4Chains(b));
}

const UpgradeCase kUpgradeCases[] = {
    {"one catalogue", false, kSameIds, UsualWithIpv6, true},
    {"two catalogues with the same ids", true, kSameIds, UsualWithIpv6, true},
    {"two catalogues with ids of their own", true, kOwnIds, UsualWithIpv6, true},
    {"another product's layered entry first for TCP over IPv6", true, kOwnIds,
     [](CSimCatalogue& sim, CatalogueKind kind) {
       Bases b = AddUsualProviders(sim, kind);
       AddForeignLayeredFirst(sim, b.tcp6, kind);
       return Usual(b, Ipv4Chains(b));
     },
     true},
    {"the IPv6 TCP provider behind a full chain: UDP over IPv6 is still missing", true, kOwnIds,
     [](CSimCatalogue& sim, CatalogueKind kind) {
       Bases b = AddUsualProviders(sim, kind);
       const DWORD full = AddForeignChainFirst(sim, b.tcp6, MAX_PROTOCOL_CHAIN, L"Seven", kind);
       // Zeroed so the expectation has no IPv6 TCP base to chain over.
       b.tcp6 = 0;
       return Usual(b, Ipv4Chains(b), {SkipLine(full)});
     },
     true},
    {"both IPv6 providers behind full chains", true, kOwnIds,
     [](CSimCatalogue& sim, CatalogueKind kind) {
       Bases b = AddUsualProviders(sim, kind);
       AddForeignChainFirst(sim, b.tcp6, MAX_PROTOCOL_CHAIN, L"Seven", kind);
       AddForeignChainFirst(sim, b.udp6, MAX_PROTOCOL_CHAIN, L"Seven", kind);
       // Both IPv6 providers are already behind full chains, so the earlier set is all that fits
       // and nothing is reinstalled.
       return Expected{};
     },
     false},
    {"no IPv6 providers", true, kOwnIds,
     [](CSimCatalogue& sim, CatalogueKind kind) {
       AddUsualProviders(sim, kind, false);
       return Expected{};
     },
     false},
};

class UpgradeTest : public CatalogueTest, public ::testing::WithParamInterface<UpgradeCase> {};

TEST_P(UpgradeTest, CompletesEarlierEntriesOnceThenLeavesThemAlone) {
  const UpgradeCase& c = GetParam();
  // The layout must be set before either catalogue is filled.
  if (c.wow32) PrepareWow32(m_sim, c.layout);
  const Expected native = c.providers(m_sim, kNativeCatalogue);
  const Expected wow32 = c.wow32 ? c.providers(m_sim, kWow32Catalogue) : Expected{};
  const std::vector<WSAPROTOCOL_INFOW> nativeBefore = m_sim.Records();
  const std::vector<WSAPROTOCOL_INFOW> wow32Before = m_sim.Records(kWow32Catalogue);
  // Stands in for what the earlier version left; nativeBefore and wow32Before are the states
  // before it, which removal must restore in the end.
  InstallIpv4ChainsOnly(m_sim);
  const std::vector<WSAPROTOCOL_INFOW> nativeEarlier = m_sim.Records();
  const std::vector<WSAPROTOCOL_INFOW> wow32Earlier = m_sim.Records(kWow32Catalogue);

  InstallFilterProvider();

  // The first start reads the catalogues with the earlier entries still in them.
  std::vector<std::string> lines{Found(nativeEarlier.size())};
  if (c.wow32) lines.push_back(Found32(wow32Earlier.size()));
  if (c.installsAnew) {
    {
      SCOPED_TRACE("native catalogue");
      ExpectInstalled(m_sim, kNativeCatalogue, nativeBefore, native);
      ExpectChainsLeadWithin(m_sim, kNativeCatalogue);
    }
    if (c.wow32) {
      SCOPED_TRACE("32-bit catalogue");
      ExpectInstalled(m_sim, kWow32Catalogue, wow32Before, wow32);
      ExpectChainsLeadWithin(m_sim, kWow32Catalogue);
    }
    // Taken out of the 32-bit catalogue first, each read again, then installed.
    lines.push_back(kIncomplete);
    // The 32-bit catalogue is read again after its earlier entries are removed, then the native
    // one, so both counts equal the counts before the earlier installation.
    if (c.wow32) lines.push_back(Found32(wow32Before.size()));
    lines.push_back(Found(nativeBefore.size()));
    lines.push_back(Found(nativeBefore.size() + 1));
    lines.insert(lines.end(), native.skipLines.begin(), native.skipLines.end());
    if (c.wow32) {
      lines.push_back(Found32(wow32Before.size() + 1));
      lines.insert(lines.end(), wow32.skipLines.begin(), wow32.skipLines.end());
    }
    lines.push_back(Found(m_sim.Records().size()));
    if (c.wow32) lines.push_back(Found32(m_sim.Records(kWow32Catalogue).size()));
  } else {
    EXPECT_TRUE(SameRecords(nativeEarlier, m_sim.Records()));
    EXPECT_TRUE(SameRecords(wow32Earlier, m_sim.Records(kWow32Catalogue)));
    // The earlier set is complete as far as it can be, so the install is refused and nothing
    // changes.
    lines.push_back(kRefused);
  }
  EXPECT_EQ(lines, g_printed);

  const std::vector<WSAPROTOCOL_INFOW> nativeOnce = m_sim.Records();
  const std::vector<WSAPROTOCOL_INFOW> wow32Once = m_sim.Records(kWow32Catalogue);
  // The second and third starts find a full set: nothing changes and only the refusal is printed,
  // so the replacement happens once.
  for (int start = 2; start <= 3; ++start) {
    SCOPED_TRACE(start);
    g_printed.clear();
    InstallFilterProvider();
    EXPECT_TRUE(SameRecords(nativeOnce, m_sim.Records()));
    EXPECT_TRUE(SameRecords(wow32Once, m_sim.Records(kWow32Catalogue)));
    std::vector<std::string> again{Found(nativeOnce.size())};
    if (c.wow32) again.push_back(Found32(wow32Once.size()));
    again.push_back(kRefused);
    EXPECT_EQ(again, g_printed);
  }

  g_printed.clear();
  // Removal restores both catalogues to how they were before any installation, printing nothing
  // and leaving no library behind.
  RemoveFilterProvider();
  EXPECT_TRUE(SameRecords(nativeBefore, m_sim.Records()));
  EXPECT_TRUE(SameRecords(wow32Before, m_sim.Records(kWow32Catalogue)));
  EXPECT_TRUE(g_printed.empty());
  EXPECT_FALSE(FilterProviderPresent());
}

INSTANTIATE_TEST_SUITE_P(Systems, UpgradeTest, ::testing::ValuesIn(kUpgradeCases),
                         [](const ::testing::TestParamInfo<UpgradeCase>& info) {
                           return "Case" + std::to_string(info.index);
                         });

// Nothing is taken out while a catalogue cannot be read: it may hold ours all
// the same, and a set left in one catalogue would have the pair refused.
struct UnreadCase {
  const char* what;
  // Called with an error to set the fault, and later with 0 to clear it.
  std::function<void(CSimCatalogue&, int error)> fault;
  bool nativeRead;  // its count comes first
  std::vector<std::string> lines;
};

const UnreadCase kUnreadCases[] = {
    {"the 32-bit catalogue", [](CSimCatalogue& sim, int error) { sim.m_wow32EnumError = error; }, true,
     {"First WSCEnumProtocols32 failed 10014\n", kRefused}},
    {"the native catalogue", [](CSimCatalogue& sim, int error) { sim.m_secondEnumError = error; }, false,
     {"Second WSCEnumProtocols failed 10014\n", "No raw IPv4 provider found; nothing installed\n"}},
};

class UnreadUpgradeTest : public CatalogueTest, public ::testing::WithParamInterface<UnreadCase> {};

TEST_P(UnreadUpgradeTest, RemovesNothingUntilEveryCatalogueIsRead) {
  PrepareWow32(m_sim, kOwnIds);
  AddUsualProviders(m_sim);
  AddUsualProviders(m_sim, kWow32Catalogue);
  InstallIpv4ChainsOnly(m_sim);
  const std::vector<WSAPROTOCOL_INFOW> native = m_sim.Records();
  const std::vector<WSAPROTOCOL_INFOW> wow32 = m_sim.Records(kWow32Catalogue);
  // The fault is set after the earlier entries are in, so they are still present and must survive
  // the failed start.
  GetParam().fault(m_sim, WSAEFAULT);

  InstallFilterProvider();

  EXPECT_TRUE(SameRecords(native, m_sim.Records()));
  EXPECT_TRUE(SameRecords(wow32, m_sim.Records(kWow32Catalogue)));
  std::vector<std::string> lines = GetParam().lines;
  // When the native catalogue is read first, its count comes before the case's own lines.
  if (GetParam().nativeRead) lines.insert(lines.begin(), Found(native.size()));
  EXPECT_EQ(lines, g_printed);

  // With the fault cleared, the next start completes both catalogues to 5 chains each.
  GetParam().fault(m_sim, 0);
  InstallFilterProvider();
  for (CatalogueKind kind : {kNativeCatalogue, kWow32Catalogue}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(5u, CountUnder(m_sim, kind, kChainProviderGuid));
    ExpectChainsLeadWithin(m_sim, kind);
  }
}

INSTANTIATE_TEST_SUITE_P(Catalogues, UnreadUpgradeTest, ::testing::ValuesIn(kUnreadCases),
                         [](const ::testing::TestParamInfo<UnreadCase>& info) {
                           return "Case" + std::to_string(info.index);
                         });

// The 32-bit catalogue's entries go first: should it refuse, the native
// catalogue keeps the filtering it had.
TEST_F(CatalogueTest, EarlierEntriesStayWhereThe32BitCatalogueRefusesTheirRemoval) {
  PrepareWow32(m_sim, kOwnIds);
  AddUsualProviders(m_sim);
  AddUsualProviders(m_sim, kWow32Catalogue);
  InstallIpv4ChainsOnly(m_sim);
  const std::vector<WSAPROTOCOL_INFOW> native = m_sim.Records();
  const std::vector<WSAPROTOCOL_INFOW> wow32 = m_sim.Records(kWow32Catalogue);
  // Only the 32-bit removal is refused; the native entries come after it and are never touched.
  m_sim.m_wow32DeinstallError = WSAEACCES;

  InstallFilterProvider();

  EXPECT_TRUE(SameRecords(native, m_sim.Records()));
  EXPECT_TRUE(SameRecords(wow32, m_sim.Records(kWow32Catalogue)));
  // Counts, the incomplete notice, both refused 32-bit removals, then the 32-bit catalogue read
  // again; no native removal or installation follows.
  EXPECT_EQ((std::vector<std::string>{Found(native.size()), Found32(wow32.size()), kIncomplete,
                                      "WSCDeinstallProvider32 for Layer failed 10013\n",
                                      "WSCDeinstallProvider32 for Chain failed 10013\n", Found32(wow32.size())}),
            g_printed);
  // Nothing is installed after the refused removal.
  EXPECT_EQ(0, m_sim.m_installCalls);
}

}  // namespace
