// Chain start-up: ws2_32 calls WSPStartup for each of our chains; we find
// the next provider of the chain in the catalogue (or the test host's
// records), load and start it, and hand out our own procedure table.
#include "quorvane/procs.h"

namespace quorvane {
namespace {

const GUID kLayeredGuid = {0xc5fabbd0, 0x9736, 0x11d1, {0x93, 0x7f, 0x00, 0xc0, 0x4f, 0xad, 0x86, 0x0d}};

// The record and library path of a catalogue entry, from the catalogue (or the test host).
int LookUpEntry(DWORD id, WSAPROTOCOL_INFOW* info, std::wstring* path) {
  Globals& g = G();
  WCHAR buf[MAX_PATH];
  if (g.hooked) {
    int rc = g.hooks.findProvider ? g.hooks.findProvider(id, info, buf, MAX_PATH) : WSAEINVAL;
    if (rc != 0) return rc;
    buf[MAX_PATH - 1] = 0;
    *path = buf;
    return 0;
  }
  DWORD size = 0;
  int err = 0;
  if (WSCEnumProtocols(nullptr, nullptr, &size, &err) != SOCKET_ERROR || err != WSAENOBUFS || size == 0)
    return WSAEPROVIDERFAILEDINIT;
  std::vector<WSAPROTOCOL_INFOW> all(size / sizeof(WSAPROTOCOL_INFOW) + 1);
  size = static_cast<DWORD>(all.size() * sizeof(WSAPROTOCOL_INFOW));
  int n = WSCEnumProtocols(nullptr, all.data(), &size, &err);
  if (n == SOCKET_ERROR) return err ? err : WSAEPROVIDERFAILEDINIT;
  for (int i = 0; i < n; ++i) {
    if (all[i].dwCatalogEntryId != id) continue;
    *info = all[i];
    int len = MAX_PATH;
    if (WSCGetProviderPath(&all[i].ProviderId, buf, &len, &err) != 0) return err ? err : WSAEPROVIDERFAILEDINIT;
    buf[MAX_PATH - 1] = 0;
    *path = buf;
    return 0;
  }
  return WSAEPROVIDERFAILEDINIT;
}

DWORD LayeredId() {
  Globals& g = G();
  if (g.hooked) return g.hooks.layeredId;
  DWORD size = 0;
  int err = 0;
  if (WSCEnumProtocols(nullptr, nullptr, &size, &err) != SOCKET_ERROR || err != WSAENOBUFS || size == 0) return 0;
  std::vector<WSAPROTOCOL_INFOW> all(size / sizeof(WSAPROTOCOL_INFOW) + 1);
  size = static_cast<DWORD>(all.size() * sizeof(WSAPROTOCOL_INFOW));
  int n = WSCEnumProtocols(nullptr, all.data(), &size, &err);
  for (int i = 0; i < n; ++i)
    if (IsEqualGUID(all[i].ProviderId, kLayeredGuid) && all[i].ProtocolChain.ChainLen == 0)
      return all[i].dwCatalogEntryId;
  return 0;
}

int StartNext(WORD version, LPWSPDATA data, LPWSAPROTOCOL_INFOW info, Next** out) {
  const WSAPROTOCOLCHAIN& chain = info->ProtocolChain;
  DWORD layered = LayeredId();
  int len = chain.ChainLen;
  if (len < 2 || len > MAX_PROTOCOL_CHAIN) return WSAEPROVIDERFAILEDINIT;
  int at = -1;
  for (int i = 0; i < len - 1; ++i)
    if (chain.ChainEntries[i] == layered) {
      at = i;
      break;
    }
  if (at < 0) at = 0;  // we are loaded for this chain, so we are its first layer
  DWORD nextId = chain.ChainEntries[at + 1];
  WSAPROTOCOL_INFOW nextInfo;
  std::wstring path;
  int rc = LookUpEntry(nextId, &nextInfo, &path);
  if (rc != 0) return rc;
  WCHAR expanded[MAX_PATH];
  DWORD n = ExpandEnvironmentStringsW(path.c_str(), expanded, MAX_PATH);
  if (n == 0 || n > MAX_PATH) return WSAEPROVIDERFAILEDINIT;
  HMODULE lib = LoadLibraryW(expanded);
  if (!lib) return WSAEPROVIDERFAILEDINIT;
  LPWSPSTARTUP start = reinterpret_cast<LPWSPSTARTUP>(reinterpret_cast<void*>(GetProcAddress(lib, "WSPStartup")));
  if (!start) {
    FreeLibrary(lib);
    return WSAEPROVIDERFAILEDINIT;
  }
  Next* next = new (std::nothrow) Next;
  if (!next) return WSAENOBUFS;
  next->chainId = info->dwCatalogEntryId;
  next->chain = *info;
  rc = start(version, data, info, G().lowerUpcalls, &next->table);
  if (rc != 0) {
    delete next;
    return rc;
  }
  // A table with a hole would crash the first call that needs it.
  void* const* slots = reinterpret_cast<void* const*>(&next->table);
  for (size_t i = 0; i < sizeof next->table / sizeof(void*); ++i) {
    if (!slots[i]) {
      delete next;
      return WSAEPROVIDERFAILEDINIT;
    }
  }
  next->starts = 1;
  *out = next;
  return 0;
}

}  // namespace
}  // namespace quorvane

using namespace quorvane;

extern "C" {

void WINAPI QuorvaneSetHooks(const QuorvaneHooks* hooks) {
  Globals& g = G();
  if (hooks) {
    g.hooks = *hooks;
    g.hooked = true;
  } else {
    g.hooked = false;
  }
}

void WINAPI QuorvaneCounts(LONG* sockets, LONG* operations) {
  Globals& g = G();
  AcquireSRWLockShared(&g.lock);
  if (sockets) *sockets = static_cast<LONG>(g.sockets.size());
  ReleaseSRWLockShared(&g.lock);
  if (operations) *operations = g.liveOps;
}

int WSPAPI WSPStartup(WORD version, LPWSPDATA data, LPWSAPROTOCOL_INFOW info, WSPUPCALLTABLE upcalls,
                      LPWSPPROC_TABLE table) {
  try {
    if (!info || !table || !data) return WSAEINVAL;
    Globals& g = G();
    // Completions may arrive late: stay loaded for the life of the process.
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCSTR>(&WSPStartup), &self);
    g.upcalls = upcalls;
    g.lowerUpcalls = upcalls;
    g.lowerUpcalls.lpWPUPostMessage = &QvPostMessage;
    if (g.hooked && g.hooks.completeOverlapped) {
      g.complete = g.hooks.completeOverlapped;
    } else if (!g.complete) {
      HMODULE ws = GetModuleHandleA("ws2_32.dll");
      g.complete = ws ? reinterpret_cast<LPWPUCOMPLETEOVERLAPPEDREQUEST>(
                            reinterpret_cast<void*>(GetProcAddress(ws, "WPUCompleteOverlappedRequest")))
                      : nullptr;
    }
    Next* existing = nullptr;
    AcquireSRWLockShared(&g.nextLock);
    for (Next* n : g.nexts)
      if (n->chainId == info->dwCatalogEntryId) existing = n;
    ReleaseSRWLockShared(&g.nextLock);
    if (existing) {
      // The next provider was started once for this chain and is cleaned up once.
      int rc = 0;
      data->wVersion = version;
      data->wHighVersion = MAKEWORD(2, 2);
      wcsncpy(data->szDescription, L"Quorvane", WSPDESCRIPTION_LEN);
      data->szDescription[WSPDESCRIPTION_LEN] = 0;
      FillTable(table);
      InterlockedIncrement(&g.starts);
      return rc;
    }
    Next* next = nullptr;
    int rc = StartNext(version, data, info, &next);
    if (rc != 0) return rc;
    AcquireSRWLockExclusive(&g.nextLock);
    try {
      g.nexts.push_back(next);
    } catch (...) {
      ReleaseSRWLockExclusive(&g.nextLock);
      return WSAENOBUFS;
    }
    ReleaseSRWLockExclusive(&g.nextLock);
    FillTable(table);
    InterlockedIncrement(&g.starts);
    return 0;
  } catch (...) {
    return WSAEPROVIDERFAILEDINIT;
  }
}

}  // extern "C"
