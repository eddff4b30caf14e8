// Catalogues to install into, each with what the installation must leave in
// it; shared by the tests of one catalogue and of two.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "catalogue_fixtures.h"

struct ExpectedChain {
  std::wstring name;
  int protocol;
  std::vector<DWORD> tail;  // the chain after the layered id
  int family = AF_INET;
};

struct Expected {
  std::vector<ExpectedChain> chains;  // in catalogue order
  std::vector<std::string> skipLines;
};

struct InstallCase {
  const char* what;
  // Fills the given catalogue, with IPv6 TCP and UDP bases or without, and
  // answers, in its ids, what must follow.
  std::function<Expected(CSimCatalogue&, CatalogueKind, bool ipv6)> build;
  bool ipv6Only = false;  // a case about the IPv6 bases themselves
};

extern const std::vector<InstallCase> kInstallCases;

// A case with or without IPv6 bases: every case both ways, the IPv6 ones once.
struct InstallSetup {
  InstallCase c;
  bool ipv6;
  size_t index;  // of the case
  Expected Build(CSimCatalogue& sim, CatalogueKind kind) const { return c.build(sim, kind, ipv6); }
};
std::vector<InstallSetup> InstallSetups();
std::string SetupName(const InstallSetup& setup);

// The chains over the usual providers: the IPv4 ones given, then those over
// the IPv6 bases where the fixture put them.
Expected Usual(const Bases& b, std::vector<ExpectedChain> ipv4, std::vector<std::string> skipLines = {});

// The catalogue begins with the layered entry and the expected chains, all
// under this system's GUIDs and library, and then holds before unchanged.
void ExpectInstalled(const CSimCatalogue& sim, CatalogueKind kind,
                     const std::vector<WSAPROTOCOL_INFOW>& before, const Expected& expected);

// How many entries of a catalogue stand under the GUID.
size_t CountUnder(const CSimCatalogue& sim, CatalogueKind kind, const GUID& g);

// Every chain of the catalogue starts at that catalogue's layered entry and
// ends at one of its base providers for the same protocol.
void ExpectChainsLeadWithin(const CSimCatalogue& sim, CatalogueKind kind);

// What an earlier version left: the layered entry and chains over the IPv4
// TCP, UDP and raw bases only, first in every catalogue of the system.
void InstallIpv4ChainsOnly(CSimCatalogue& sim);
