/*
 * Hosts a Winsock layered service provider library inside the test process. It stands in for the
 * system catalogue with four base records and four two-entry chains (TCP and UDP, IPv4 and IPv6),
 * and answers the library's upcalls. Sockets handed out through the upcalls are event handles,
 * tracked with their context in maps under one mutex; completions go to a registered port or else
 * to the overlapped event. Host::Start must run first, because it loads the library, installs the
 * hooks and runs WSPStartup for each chain. The rest supplies loopback endpoints, an echo server,
 * library counters and settings files written in sealed form.
 */
#include "testhost.h"

#include <ws2tcpip.h>
#include <sddl.h>

#include <cstring>
#include <map>

#include "quorvane/testhooks.h"
#include "settings/settingstext.h"

namespace qvtest {
namespace {

const GUID kLayeredGuid = {0xc5fabbd0, 0x9736, 0x11d1, {0x93, 0x7f, 0x00, 0xc0, 0x4f, 0xad, 0x86, 0x0d}};
const GUID kChainGuid = {0xf9065320, 0x9e90, 0x11d1, {0x93, 0x81, 0x00, 0xc0, 0x4f, 0xad, 0x86, 0x0d}};
// One provider GUID shared by all four base records, as kChainGuid is shared by all four chains.
const GUID kBaseGuid = {0x1b2c3d4e, 0x0102, 0x0304, {0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c}};

// Chain entries refer to these ids. FindProvider answers only the four base ids; any other id gets
// WSAEINVAL.
enum : DWORD {
  kLayeredId = 1001,
  kBaseTcpId = 1002,
  kBaseUdpId = 1003,
  kTcpChainId = 1004,
  kUdpChainId = 1005,
  kBaseTcp6Id = 1006,
  kBaseUdp6Id = 1007,
  kTcp6ChainId = 1008,
  kUdp6ChainId = 1009,
};

// The completion port and key Host::Associate registered for a layered socket.
struct Assoc {
  HANDLE port;
  ULONG_PTR key;
};

// Guards both maps; g_open is atomic instead and is read by OpenHandles without the lock.
std::mutex g_mutex;
std::map<SOCKET, DWORD_PTR> g_contexts;
std::map<SOCKET, Assoc> g_ports;
std::atomic<long> g_open{0};

// Stream records get delivery, order and graceful-close flags; datagram records replace them with
// connectionless, message and broadcast flags. A base record is a chain of one naming itself, and
// a layered chain lists the layer then the base. szProtocol holds WSAPROTOCOL_LEN plus one
// characters, so the zeroed last one still ends a name that fills the copy.
WSAPROTOCOL_INFOW Record(DWORD id, int family, int type, int protocol, int chainLen, DWORD a, DWORD b,
                         const GUID& guid, const wchar_t* name) {
  WSAPROTOCOL_INFOW r = {};
  r.dwServiceFlags1 = XP1_GUARANTEED_DELIVERY | XP1_GUARANTEED_ORDER | XP1_GRACEFUL_CLOSE;
  if (type == SOCK_DGRAM) r.dwServiceFlags1 = XP1_CONNECTIONLESS | XP1_MESSAGE_ORIENTED | XP1_SUPPORT_BROADCAST;
  r.ProviderId = guid;
  r.dwCatalogEntryId = id;
  r.ProtocolChain.ChainLen = chainLen;
  r.ProtocolChain.ChainEntries[0] = a;
  r.ProtocolChain.ChainEntries[1] = b;
  r.iVersion = 2;
  r.iAddressFamily = family;
  r.iMaxSockAddr = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  r.iMinSockAddr = r.iMaxSockAddr;
  r.iSocketType = type;
  r.iProtocol = protocol;
  r.dwMessageSize = type == SOCK_DGRAM ? 65467 : 0;
  wcsncpy(r.szProtocol, name, WSAPROTOCOL_LEN);
  return r;
}

// Replaces the system catalogue lookup for the layer. An unknown id returns WSAEINVAL and leaves
// info and path untouched.
int WINAPI FindProvider(DWORD id, WSAPROTOCOL_INFOW* info, WCHAR* path, int chars) {
  switch (id) {
    case kBaseTcpId:
      *info = Record(id, AF_INET, SOCK_STREAM, IPPROTO_TCP, 1, id, 0, kBaseGuid, L"Test TCP");
      break;
    case kBaseUdpId:
      *info = Record(id, AF_INET, SOCK_DGRAM, IPPROTO_UDP, 1, id, 0, kBaseGuid, L"Test UDP");
      break;
    case kBaseTcp6Id:
      *info = Record(id, AF_INET6, SOCK_STREAM, IPPROTO_TCP, 1, id, 0, kBaseGuid, L"Test TCP/IPv6");
      break;
    case kBaseUdp6Id:
      *info = Record(id, AF_INET6, SOCK_DGRAM, IPPROTO_UDP, 1, id, 0, kBaseGuid, L"Test UDP/IPv6");
      break;
    default:
      return WSAEINVAL;
  }
  // As the catalogue keeps it: with a variable for the library to expand.
  const wchar_t* p = L"%QV_TEST_DIR%\\TestBase.dll";
  // The path is 26 characters, so chars must be at least 27 to fit the terminator as well.
  if (static_cast<int>(wcslen(p)) >= chars) return WSAEFAULT;
  wcscpy(path, p);
  return 0;
}

BOOL WSPAPI UpCloseEvent(WSAEVENT e, LPINT) { return WSACloseEvent(e); }
// Only handles made by UpCreateSocketHandle are known, so a second close of the same handle fails
// with WSAENOTSOCK. A known handle also loses its port association, its event is closed and the
// open count drops.
int WSPAPI UpCloseSocketHandle(SOCKET s, LPINT err) {
  std::lock_guard<std::mutex> l(g_mutex);
  if (!g_contexts.erase(s)) {
    *err = WSAENOTSOCK;
    return SOCKET_ERROR;
  }
  g_ports.erase(s);
  CloseHandle(reinterpret_cast<HANDLE>(s));
  --g_open;
  return 0;
}
WSAEVENT WSPAPI UpCreateEvent(LPINT) { return WSACreateEvent(); }
// The socket handle is a fresh auto-reset event, a real kernel handle, so its value cannot clash
// with another open socket. The layer's context is stored for UpQuerySocketHandleContext.
SOCKET WSPAPI UpCreateSocketHandle(DWORD, DWORD_PTR context, LPINT err) {
  HANDLE h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!h) {
    *err = WSAENOBUFS;
    return INVALID_SOCKET;
  }
  std::lock_guard<std::mutex> l(g_mutex);
  g_contexts[reinterpret_cast<SOCKET>(h)] = context;
  ++g_open;
  return reinterpret_cast<SOCKET>(h);
}
int WSPAPI UpFDIsSet(SOCKET s, fd_set* set) { return __WSAFDIsSet(s, set); }
// Always fails, so the layer cannot learn a provider path through this upcall.
int WSPAPI UpGetProviderPath(LPGUID, WCHAR*, LPINT, LPINT err) {
  *err = WSAEINVAL;
  return SOCKET_ERROR;
}
SOCKET WSPAPI UpModifyIFSHandle(DWORD, SOCKET s, LPINT) { return s; }
BOOL WSPAPI UpPostMessage(HWND h, UINT m, WPARAM w, LPARAM l) { return PostMessageA(h, m, w, l); }
// Reports no blocking callback and a zero context.
int WSPAPI UpQueryBlockingCallback(DWORD, LPBLOCKINGCALLBACK* cb, PDWORD_PTR ctx, LPINT) {
  *cb = nullptr;
  *ctx = 0;
  return 0;
}
int WSPAPI UpQuerySocketHandleContext(SOCKET s, PDWORD_PTR ctx, LPINT err) {
  std::lock_guard<std::mutex> l(g_mutex);
  auto it = g_contexts.find(s);
  if (it == g_contexts.end()) {
    *err = WSAENOTSOCK;
    return SOCKET_ERROR;
  }
  *ctx = it->second;
  return 0;
}
int WSPAPI UpQueueApc(LPWSATHREADID t, LPWSAUSERAPC fn, DWORD_PTR ctx, LPINT err) {
  if (!QueueUserAPC(reinterpret_cast<PAPCFUNC>(reinterpret_cast<void*>(fn)), t->ThreadHandle, ctx)) {
    *err = WSAEINVAL;
    return SOCKET_ERROR;
  }
  return 0;
}
BOOL WSPAPI UpResetEvent(WSAEVENT e, LPINT) { return WSAResetEvent(e); }
BOOL WSPAPI UpSetEvent(WSAEVENT e, LPINT) { return WSASetEvent(e); }
// Turns the current-thread pseudo handle into a real one that UpQueueApc can target; UpCloseThread
// releases it.
int WSPAPI UpOpenCurrentThread(LPWSATHREADID t, LPINT err) {
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &t->ThreadHandle, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    *err = WSAENOBUFS;
    return SOCKET_ERROR;
  }
  t->Reserved = 0;
  return 0;
}
int WSPAPI UpCloseThread(LPWSATHREADID t, LPINT) {
  CloseHandle(t->ThreadHandle);
  return 0;
}
// ws2_32's WPUCompleteOverlappedRequest: the socket's completion port, else the event.
int WSPAPI UpCompleteOverlapped(SOCKET s, LPWSAOVERLAPPED ov, DWORD, DWORD bytes, LPINT err) {
  // The association is copied under the lock and used after it. A socket without context is
  // refused before anything is signalled.
  Assoc a = {nullptr, 0};
  {
    std::lock_guard<std::mutex> l(g_mutex);
    if (!g_contexts.count(s)) {
      *err = WSAENOTSOCK;
      return SOCKET_ERROR;
    }
    auto it = g_ports.find(s);
    if (it != g_ports.end()) a = it->second;
  }
  // A registered port wins over the event. With neither, nothing is signalled and 0 is still
  // returned.
  if (a.port) {
    PostQueuedCompletionStatus(a.port, bytes, a.key, ov);
  } else if (ov->hEvent) {
    SetEvent(ov->hEvent);
  }
  return 0;
}

// Fills every upcall this file provides; all other fields stay null.
WSPUPCALLTABLE Upcalls() {
  WSPUPCALLTABLE u = {};
  u.lpWPUCloseEvent = UpCloseEvent;
  u.lpWPUCloseSocketHandle = UpCloseSocketHandle;
  u.lpWPUCreateEvent = UpCreateEvent;
  u.lpWPUCreateSocketHandle = UpCreateSocketHandle;
  u.lpWPUFDIsSet = UpFDIsSet;
  u.lpWPUGetProviderPath = UpGetProviderPath;
  u.lpWPUModifyIFSHandle = UpModifyIFSHandle;
  u.lpWPUPostMessage = UpPostMessage;
  u.lpWPUQueryBlockingCallback = UpQueryBlockingCallback;
  u.lpWPUQuerySocketHandleContext = UpQuerySocketHandleContext;
  u.lpWPUQueueApc = UpQueueApc;
  u.lpWPUResetEvent = UpResetEvent;
  u.lpWPUSetEvent = UpSetEvent;
  u.lpWPUOpenCurrentThread = UpOpenCurrentThread;
  u.lpWPUCloseThread = UpCloseThread;
  return u;
}

// Set only by a layered Start; until then LibraryCounts reports -1.
QuorvaneCountsFn g_counts = nullptr;

}  // namespace

// Cuts the path at its last slash of either kind, leaving the folder of the running program.
std::string ExeDirectory() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string p(path, n);
  return p.substr(0, p.find_last_of("\\/"));
}

// Read once and cached. Only a value starting with 6 and shorter than 8 characters selects IPv6;
// an unset, other or longer value gives IPv4.
int Family() {
  static const int family = [] {
    char v[8] = {};
    const DWORD n = GetEnvironmentVariableA("QV_TEST_FAMILY", v, sizeof v);
    return n > 0 && n < sizeof v && v[0] == '6' ? AF_INET6 : AF_INET;
  }();
  return family;
}

namespace {
Endpoint Make(int family, const char* host, unsigned short port) {
  Endpoint e;
  if (family == AF_INET6) {
    sockaddr_in6* a = reinterpret_cast<sockaddr_in6*>(&e.storage);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    inet_pton(AF_INET6, host, &a->sin6_addr);
    e.length = sizeof *a;
  } else {
    sockaddr_in* a = reinterpret_cast<sockaddr_in*>(&e.storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    inet_pton(AF_INET, host, &a->sin_addr);
    e.length = sizeof *a;
  }
  return e;
}
}  // namespace

Endpoint RemoteAddress(unsigned short port, int family) {
  return Make(family, family == AF_INET6 ? kRemoteHost6 : kRemoteHost, port);
}

// Prefixing ::ffff: to the IPv4 remote host's text gives its IPv4-mapped IPv6 form.
Endpoint MappedRemoteAddress(unsigned short port) {
  return Make(AF_INET6, (std::string("::ffff:") + kRemoteHost).c_str(), port);
}

Endpoint LoopbackAddress(unsigned short port, int family) {
  return Make(family, family == AF_INET6 ? "::1" : "127.0.0.1", port);
}

std::string RemoteText(unsigned short port, int family) {
  return family == AF_INET6 ? std::string("[") + kRemoteHost6 + "]:" + std::to_string(port)
                            : std::string(kRemoteHost) + ":" + std::to_string(port);
}

// Builds the four chains, then loads the layer's library or the base one. The layered path
// installs hooks before WSPStartup so the layer finds its base through FindProvider; the base path
// overwrites chains_ with the base records. WSPStartup then runs once per record, and table_ keeps
// the table of the last one for sockets of every kind.
bool Host::Start(bool layered, std::string* error) {
  layered_ = layered;
  // A program copied elsewhere by a test is told where the libraries are.
  char given[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableA("QV_LIBRARY_DIR", given, MAX_PATH);
  // QV_LIBRARY_DIR comes from RunProbe in a parent test. A value that was too long for the buffer
  // is ignored in favour of this program's folder.
  std::string dir = n > 0 && n < MAX_PATH ? std::string(given, n) : ExeDirectory();
  // Must be set before the library loads, since the path FindProvider returns refers to this
  // variable.
  SetEnvironmentVariableA("QV_TEST_DIR", dir.c_str());
  chains_[0] = Record(kTcpChainId, AF_INET, SOCK_STREAM, IPPROTO_TCP, 2, kLayeredId, kBaseTcpId, kChainGuid,
                      L"Layered TCP/IP over [Test TCP]");
  chains_[1] = Record(kUdpChainId, AF_INET, SOCK_DGRAM, IPPROTO_UDP, 2, kLayeredId, kBaseUdpId, kChainGuid,
                      L"Layered UDP/IP over [Test UDP]");
  chains_[2] = Record(kTcp6ChainId, AF_INET6, SOCK_STREAM, IPPROTO_TCP, 2, kLayeredId, kBaseTcp6Id, kChainGuid,
                      L"Layered TCP/IPv6 over [Test TCP/IPv6]");
  chains_[3] = Record(kUdp6ChainId, AF_INET6, SOCK_DGRAM, IPPROTO_UDP, 2, kLayeredId, kBaseUdp6Id, kChainGuid,
                      L"Layered UDP/IPv6 over [Test UDP/IPv6]");
  std::string lib = dir + (layered ? "\\Quorvane.dll" : "\\TestBase.dll");
  HMODULE m = LoadLibraryA(lib.c_str());
  if (!m) {
    *error = "cannot load " + lib;
    return false;
  }
  if (layered) {
    auto set = reinterpret_cast<QuorvaneSetHooksFn>(reinterpret_cast<void*>(GetProcAddress(m, "QuorvaneSetHooks")));
    g_counts = reinterpret_cast<QuorvaneCountsFn>(reinterpret_cast<void*>(GetProcAddress(m, "QuorvaneCounts")));
    if (!set || !g_counts) {
      *error = "no test hooks";
      return false;
    }
    QuorvaneHooks hooks = {kLayeredId, &FindProvider, &UpCompleteOverlapped};
    set(&hooks);
  } else {
    const DWORD bases[] = {kBaseTcpId, kBaseUdpId, kBaseTcp6Id, kBaseUdp6Id};
    // The order matches chains_, so Chain picks the same slots either way.
    for (int i = 0; i < 4; ++i) {
      WCHAR path[MAX_PATH];
      FindProvider(bases[i], &chains_[i], path, MAX_PATH);
    }
  }
  auto start = reinterpret_cast<LPWSPSTARTUP>(reinterpret_cast<void*>(GetProcAddress(m, "WSPStartup")));
  if (!start) {
    *error = "no WSPStartup export in " + lib;
    return false;
  }
  for (WSAPROTOCOL_INFOW& info : chains_) {
    WSPDATA data = {};
    WSPPROC_TABLE t = {};
    int rc = start(MAKEWORD(2, 2), &data, &info, Upcalls(), &t);
    if (rc != 0) {
      *error = "WSPStartup failed " + std::to_string(rc);
      return false;
    }
    table_ = t;
  }
  return true;
}

// Index is 2 for IPv6 plus 1 for any non-stream type: AF_INET6 with SOCK_DGRAM gives slot 3.
const WSAPROTOCOL_INFOW& Host::Chain(int type, int family) const {
  const int v6 = family == AF_INET6 ? 2 : 0;
  return chains_[v6 + (type == SOCK_STREAM ? 0 : 1)];
}

SOCKET Host::Socket(int type, int protocol, int* err, int family) {
  WSAPROTOCOL_INFOW info = Chain(type, family);
  *err = 0;
  return table_.lpWSPSocket(family, type, protocol, &info, 0, WSA_FLAG_OVERLAPPED, err);
}

// Without the layer the socket is a handle of the base library and is bound to the port directly.
// With it, the socket is an event from UpCreateSocketHandle, so its completions are routed by
// UpCompleteOverlapped.
void Host::Associate(SOCKET s, HANDLE port, ULONG_PTR key) {
  if (!layered_) {
    CreateIoCompletionPort(reinterpret_cast<HANDLE>(s), port, key, 0);
    return;
  }
  std::lock_guard<std::mutex> l(g_mutex);
  g_ports[s] = Assoc{port, key};
}

WSATHREADID Host::ThisThread() {
  WSATHREADID t = {};
  int err = 0;
  UpOpenCurrentThread(&t, &err);
  return t;
}

long Host::OpenHandles() { return g_open; }

// Does nothing when the layer's library is not loaded or lacks the export.
void PlayAccount(const wchar_t* sid) {
  HMODULE m = GetModuleHandleA("Quorvane.dll");
  auto set = m ? reinterpret_cast<QuorvaneSetAccountFn>(reinterpret_cast<void*>(GetProcAddress(m, "QuorvaneSetAccount")))
               : nullptr;
  if (set) set(sid);
}

// Returns the string form of this process's user SID, or empty if any step fails; the token data
// is read into a 512-byte buffer.
std::string OwnAccount() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::string();
  std::vector<BYTE> info(512);
  DWORD n = 0;
  const BOOL ok = GetTokenInformation(token, TokenUser, info.data(), static_cast<DWORD>(info.size()), &n);
  CloseHandle(token);
  char* text = nullptr;
  if (!ok || !ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid, &text)) return std::string();
  const std::string sid = text;
  LocalFree(text);
  return sid;
}

// Both counts are -1 when the library gave no counting function.
void LibraryCounts(long* sockets, long* operations) {
  LONG s = -1, o = -1;
  if (g_counts) g_counts(&s, &o);
  *sockets = s;
  *operations = o;
}

// Up to 300 reads 10 ms apart, about 3 seconds. On timeout the last counts read are left for the
// caller to check.
void SettledLibraryCounts(long* sockets, long* operations) {
  for (int i = 0; i < 300; ++i, Sleep(10)) {
    LibraryCounts(sockets, operations);
    if (*sockets == 0 && *operations == 0) return;
  }
}

// Uses the ordinary socket calls, not the hosted provider. Binding to port 0 lets the system
// choose, and getsockname reads the chosen port back.
SOCKET BindLoopback(int type, int protocol, unsigned short* port, int family) {
  WSADATA wd;
  WSAStartup(MAKEWORD(2, 2), &wd);
  SOCKET s = socket(family, type, protocol);
  Endpoint a = LoopbackAddress(0, family);
  bind(s, a.get(), a.length);
  int len = sizeof a.storage;
  getsockname(s, a.get(), &len);
  *port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&a.storage)->sin6_port
                                   : reinterpret_cast<sockaddr_in*>(&a.storage)->sin_port);
  return s;
}

Server::Server(int family) {
  listen_ = BindLoopback(SOCK_STREAM, IPPROTO_TCP, &port_, family);
  listen(listen_, 64);
  // Closing listen_ makes accept fail. The loop then ends once stop_ is set, and other failures
  // are retried after 1 ms.
  thread_ = std::thread([this] {
    for (;;) {
      SOCKET c = accept(listen_, nullptr, nullptr);
      if (c == INVALID_SOCKET) {
        if (stop_) return;
        Sleep(1);
        continue;
      }
      ++connections_;
      std::lock_guard<std::mutex> l(mutex_);
      // One thread per accepted connection; the vector is shared with the destructor, hence the
      // lock.
      clients_.emplace_back([this, c] { Serve(c); });
    }
  });
}

Server::~Server() {
  // Set before the close, so the failing accept that follows already sees it.
  stop_ = true;
  closesocket(listen_);
  thread_.join();
  // Not joined under the lock: a client's thread takes it for what it receives.
  std::vector<std::thread> clients;
  {
    std::lock_guard<std::mutex> l(mutex_);
    clients.swap(clients_);
  }
  for (auto& t : clients) t.join();
}

void Server::Serve(SOCKET c) {
  // Echoes each chunk back in full before reading the next.
  std::vector<char> buf(256 * 1024);
  for (;;) {
    int n = recv(c, buf.data(), static_cast<int>(buf.size()), 0);
    if (n <= 0) break;
    {
      std::lock_guard<std::mutex> l(mutex_);
      // The record stops growing near 1 MiB. A chunk that arrives below the limit is kept whole,
      // so the record can pass it by up to one chunk.
      if (received_.size() < (1u << 20)) received_.append(buf.data(), n);
    }
    int off = 0;
    while (off < n) {
      int s = send(c, buf.data() + off, n - off, 0);
      if (s <= 0) break;
      off += s;
    }
    // An echo that could not be sent in full ends the connection.
    if (off < n) break;
  }
  closesocket(c);
}

std::string Server::Received() {
  std::lock_guard<std::mutex> l(mutex_);
  return received_;
}

namespace {
typedef BOOL(WINAPI* RedirectFn)(PVOID*);
typedef BOOL(WINAPI* RevertFn)(PVOID);
// The settings live in the native system directory, for 32-bit programs too.
struct Native {
  // on stays false when the functions are missing or the call fails, and then the destructor
  // reverts nothing.
  Native() {
    HMODULE k = GetModuleHandleA("kernel32.dll");
    d = reinterpret_cast<RedirectFn>(reinterpret_cast<void*>(GetProcAddress(k, "Wow64DisableWow64FsRedirection")));
    r = reinterpret_cast<RevertFn>(reinterpret_cast<void*>(GetProcAddress(k, "Wow64RevertWow64FsRedirection")));
    on = d && r && d(&old);
  }
  ~Native() {
    if (on) r(old);
  }
  RedirectFn d;
  RevertFn r;
  PVOID old = nullptr;
  bool on = false;
};
}  // namespace

namespace {
bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  // Creates or truncates the file, and succeeds only when every byte was written.
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD w = 0;
  BOOL ok = WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &w, nullptr);
  CloseHandle(f);
  return ok && w == bytes.size();
}
}  // namespace

// Empty when sealing fails.
std::string Sealed(const std::string& text) {
  std::string sealed;
  if (!SealSettingsText(text.c_str(), &sealed)) return std::string();
  return sealed;
}

namespace {
// Allocated on first use and kept for the life of the process.
std::string* g_written = nullptr;  // the text last written; null: none yet
bool g_writtenKnown = false;       // false after bytes that are no text of ours
ULONGLONG g_writtenAt = 0;
}  // namespace

// at is always filled. text is filled only when the last write was settings text from
// WriteSettings and it succeeded.
bool LastWritten(std::string* text, ULONGLONG* at) {
  *at = g_writtenAt;
  if (!g_written || !g_writtenKnown) return false;
  *text = *g_written;
  return true;
}

bool WriteSettingsFiles(const std::string* mainBytes, const std::string* backupBytes) {
  // Cleared first, so bytes a test writes directly count as unknown until WriteSettings marks
  // them.
  g_writtenKnown = false;
  g_writtenAt = GetTickCount64();
  char dir[MAX_PATH];
  GetSystemDirectoryA(dir, MAX_PATH);
  // A null pointer for either file deletes it instead of writing it.
  std::string main = std::string(dir) + "\\nf.cfg", backup = std::string(dir) + "\\drivers\\spinf.sys";
  Native native;
  bool ok = true;
  if (backupBytes) {
    ok = WriteFileBytes(backup, *backupBytes);
  } else {
    DeleteFileA(backup.c_str());
  }
  if (mainBytes) {
    // The main file is written even when the backup failed; either failure makes the result false.
    ok = WriteFileBytes(main, *mainBytes) && ok;
  } else {
    DeleteFileA(main.c_str());
  }
  // Stamped again after the writes, so the time marks when the files were in place.
  g_writtenAt = GetTickCount64();
  return ok;
}

// Empty text deletes both files. Otherwise only the main file gets the sealed text and the backup
// is deleted. A sealing failure returns false before any file is touched.
bool WriteSettings(const std::string& text) {
  std::string sealed = Sealed(text);
  if (!text.empty() && sealed.empty()) return false;
  const bool ok = text.empty() ? WriteSettingsFiles(nullptr, nullptr) : WriteSettingsFiles(&sealed, nullptr);
  if (!g_written) g_written = new std::string;
  *g_written = text;
  g_writtenKnown = ok;
  return ok;
}

// The given lines come first, followed by the default settings text.
std::string SettingsWith(const std::string& lines) { return lines + BuildDefaultSettingsText(); }

}  // namespace qvtest
