// A base provider for the tests: every call is made on a real socket of the
// platform. Addresses in the documentation ranges 203.0.113.0/24 and
// 2001:db8::/32 are taken to loopback, so the layer above sees a remote
// host while the traffic stays on the loopback interface; their port 53
// goes to the test's DNS server (QV_TEST_DNS_PORT), where one is set.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <ws2spi.h>
#include <mswsock.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

// GUID that TbIoctl compares against to spot a request for the ConnectEx extension pointer.
const GUID kConnectEx = WSAID_CONNECTEX;
// Filled by TbIoctl with the platform's ConnectEx before the caller's copy is swapped for
// TbConnectEx. A caller can only get TbConnectEx through that ioctl, so this is set before
// TbConnectEx runs. One pointer serves every socket, and the latest lookup overwrites it.
LPFN_CONNECTEX g_realConnectEx = nullptr;

// Only port 53 is changed, and only when QV_TEST_DNS_PORT is set. For example, with the variable
// at "5353", port 53 becomes 5353 and port 80 stays 80. Text that atoi cannot read as a number
// gives port 0.
unsigned short DnsPort(unsigned short port) {
  char text[16];
  DWORD n = GetEnvironmentVariableA("QV_TEST_DNS_PORT", text, sizeof text);
  // GetEnvironmentVariableA returns 0 when the variable is unset. When the 16-byte buffer is too
  // small it returns the size it needs, without filling text, so n < sizeof text keeps unfilled
  // text from reaching atoi.
  return port == 53 && n > 0 && n < sizeof text ? static_cast<unsigned short>(atoi(text)) : port;
}

// A copy of name with the test ranges taken to loopback: 203.0.113.0/24 to
// 127.0.0.1, 2001:db8::/32 to ::1, and the IPv4 range as a dual-stack
// socket names it (::ffff:203.0.113.x) to ::ffff:127.0.0.1.
const sockaddr* Redirect(const sockaddr* name, int len, sockaddr_storage* store) {
  // A null address is passed on as is, so calls that name no address reach the platform unchanged.
  if (!name) return name;
  // The length is checked before any sockaddr_in field is read, so a short buffer is passed
  // through rather than read past its end.
  if (name->sa_family == AF_INET && len >= static_cast<int>(sizeof(sockaddr_in))) {
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(name);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&in->sin_addr);
    if (b[0] != 203 || b[1] != 0 || b[2] != 113) return name;
    // The result is written into the caller's store rather than into name, which is const. The
    // returned pointer is valid only as long as store, a local of the calling Tb function that
    // outlives the platform call.
    memcpy(store, name, sizeof(sockaddr_in));
    sockaddr_in* out = reinterpret_cast<sockaddr_in*>(store);
    out->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port goes through host order so that DnsPort can compare it with 53, then back to
    // network order.
    out->sin_port = htons(DnsPort(ntohs(out->sin_port)));
    return reinterpret_cast<sockaddr*>(store);
  }
  if (name->sa_family == AF_INET6 && len >= static_cast<int>(sizeof(sockaddr_in6))) {
    const sockaddr_in6* in6 = reinterpret_cast<const sockaddr_in6*>(name);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&in6->sin6_addr);
    // The first twelve bytes of an IPv4-mapped IPv6 address, ::ffff:0:0/96.
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    // The first four bytes, 20 01 0d b8, are the /32 prefix of 2001:db8::.
    const bool doc = b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8;
    const bool mapped = memcmp(b, kMapped, 12) == 0 && b[12] == 203 && b[13] == 0 && b[14] == 113;
    if (!doc && !mapped) return name;
    memcpy(store, name, sizeof(sockaddr_in6));
    sockaddr_in6* out = reinterpret_cast<sockaddr_in6*>(store);
    unsigned char* o = reinterpret_cast<unsigned char*>(&out->sin6_addr);
    // The whole address is cleared before the result is written. A documentation address becomes
    // ::1 (only the last byte is 1), and ::ffff:203.0.113.x becomes ::ffff:127.0.0.1. Flow info
    // and scope id keep the values copied from name.
    memset(o, 0, 16);
    if (doc) {
      o[15] = 1;
    } else {
      memcpy(o, kMapped, 12);
      o[12] = 127, o[15] = 1;
    }
    out->sin6_port = htons(DnsPort(ntohs(out->sin6_port)));
    return reinterpret_cast<sockaddr*>(store);
  }
  return name;
}

// Copies the thread's last WinSock error into the SPI error out-parameter. It has to run straight
// after the failing platform call, before another call can reset that error.
int Fail(LPINT err) {
  *err = WSAGetLastError();
  return SOCKET_ERROR;
}

// Accept reports failure in the SPI way: INVALID_SOCKET, with the reason in *err.
SOCKET WSPAPI TbAccept(SOCKET s, sockaddr* addr, LPINT addrlen, LPCONDITIONPROC cond, DWORD_PTR data, LPINT err) {
  SOCKET r = WSAAccept(s, addr, addrlen, cond, data);
  if (r == INVALID_SOCKET) *err = WSAGetLastError();
  return r;
}
int WSPAPI TbAddressToString(LPSOCKADDR a, DWORD l, LPWSAPROTOCOL_INFOW, LPWSTR t, LPDWORD tl, LPINT err) {
  return WSAAddressToStringW(a, l, nullptr, t, tl) == 0 ? 0 : Fail(err);
}
int WSPAPI TbAsyncSelect(SOCKET s, HWND h, unsigned int m, LONG e, LPINT err) {
  return WSAAsyncSelect(s, h, m, e) == 0 ? 0 : Fail(err);
}
int WSPAPI TbBind(SOCKET s, const sockaddr* n, int l, LPINT err) { return bind(s, n, l) == 0 ? 0 : Fail(err); }
// This base has nothing to cancel, so it reports success.
int WSPAPI TbCancelBlockingCall(LPINT) { return 0; }
int WSPAPI TbCleanup(LPINT err) { return WSACleanup() == 0 ? 0 : Fail(err); }
int WSPAPI TbCloseSocket(SOCKET s, LPINT err) { return closesocket(s) == 0 ? 0 : Fail(err); }
// Only the address is redirected. The length stays l because the copy is the same size as the
// original.
int WSPAPI TbConnect(SOCKET s, const sockaddr* n, int l, LPWSABUF, LPWSABUF, LPQOS, LPQOS, LPINT err) {
  sockaddr_storage st;
  return connect(s, Redirect(n, l, &st), l) == 0 ? 0 : Fail(err);
}
int WSPAPI TbDuplicateSocket(SOCKET s, DWORD pid, LPWSAPROTOCOL_INFOW info, LPINT err) {
  return WSADuplicateSocketW(s, pid, info) == 0 ? 0 : Fail(err);
}
int WSPAPI TbEnumNetworkEvents(SOCKET s, WSAEVENT e, LPWSANETWORKEVENTS ne, LPINT err) {
  return WSAEnumNetworkEvents(s, e, ne) == 0 ? 0 : Fail(err);
}
int WSPAPI TbEventSelect(SOCKET s, WSAEVENT e, LONG n, LPINT err) {
  return WSAEventSelect(s, e, n) == 0 ? 0 : Fail(err);
}
// This call returns BOOL, so failure is FALSE with *err set, rather than SOCKET_ERROR.
BOOL WSPAPI TbGetOverlappedResult(SOCKET s, LPWSAOVERLAPPED ov, LPDWORD n, BOOL w, LPDWORD f, LPINT err) {
  if (WSAGetOverlappedResult(s, ov, n, w, f)) return TRUE;
  *err = WSAGetLastError();
  return FALSE;
}
int WSPAPI TbGetPeerName(SOCKET s, sockaddr* n, LPINT l, LPINT err) { return getpeername(s, n, l) == 0 ? 0 : Fail(err); }
int WSPAPI TbGetSockName(SOCKET s, sockaddr* n, LPINT l, LPINT err) { return getsockname(s, n, l) == 0 ? 0 : Fail(err); }
int WSPAPI TbGetSockOpt(SOCKET s, int lv, int nm, char* v, LPINT l, LPINT err) {
  return getsockopt(s, lv, nm, v, l) == 0 ? 0 : Fail(err);
}
// Always fails with WSAEOPNOTSUPP.
BOOL WSPAPI TbGetQOSByName(SOCKET, LPWSABUF, LPQOS, LPINT err) {
  *err = WSAEOPNOTSUPP;
  return FALSE;
}

// Handed to callers in place of the platform's ConnectEx, so that overlapped connects reach
// Redirect just as TbConnect does.
BOOL PASCAL TbConnectEx(SOCKET s, const sockaddr* n, int l, PVOID d, DWORD dl, LPDWORD sent, LPOVERLAPPED ov) {
  sockaddr_storage st;
  return g_realConnectEx(s, Redirect(n, l, &st), l, d, dl, sent, ov);
}

// The completion routine and thread id parameters are not forwarded; WSAIoctl gets nullptr for the
// routine.
int WSPAPI TbIoctl(SOCKET s, DWORD code, LPVOID in, DWORD inl, LPVOID out, DWORD outl, LPDWORD ret,
                   LPWSAOVERLAPPED ov, LPWSAOVERLAPPED_COMPLETION_ROUTINE, LPWSATHREADID, LPINT err) {
  if (WSAIoctl(s, code, in, inl, out, outl, ret, ov, nullptr) != 0) return Fail(err);
  // The pointer is swapped only after WSAIoctl succeeds, and only once in, inl and out have been
  // checked, before in is read as a GUID.
  if (code == SIO_GET_EXTENSION_FUNCTION_POINTER && in && inl >= sizeof(GUID) && out &&
      IsEqualGUID(*static_cast<GUID*>(in), kConnectEx)) {
    // The real pointer is saved first, then the caller's output buffer is overwritten with
    // TbConnectEx. memcpy is used because out is untyped.
    memcpy(&g_realConnectEx, out, sizeof(void*));
    void* mine = reinterpret_cast<void*>(&TbConnectEx);
    memcpy(out, &mine, sizeof mine);
  }
  return 0;
}
// Unlike connect, join-leaf addresses are not redirected.
SOCKET WSPAPI TbJoinLeaf(SOCKET s, const sockaddr* n, int l, LPWSABUF a, LPWSABUF b, LPQOS c, LPQOS d, DWORD f,
                         LPINT err) {
  SOCKET r = WSAJoinLeaf(s, n, l, a, b, c, d, f);
  if (r == INVALID_SOCKET) *err = WSAGetLastError();
  return r;
}
int WSPAPI TbListen(SOCKET s, int b, LPINT err) { return listen(s, b) == 0 ? 0 : Fail(err); }
// The completion routine is not passed on. WSARecv gets nullptr, so an overlapped receive
// completes only through its event or port.
int WSPAPI TbRecv(SOCKET s, LPWSABUF b, DWORD c, LPDWORD n, LPDWORD f, LPWSAOVERLAPPED ov,
                  LPWSAOVERLAPPED_COMPLETION_ROUTINE, LPWSATHREADID, LPINT err) {
  return WSARecv(s, b, c, n, f, ov, nullptr) == 0 ? 0 : Fail(err);
}
int WSPAPI TbRecvDisconnect(SOCKET s, LPWSABUF d, LPINT err) {
  return WSARecvDisconnect(s, d) == 0 ? 0 : Fail(err);
}
int WSPAPI TbRecvFrom(SOCKET s, LPWSABUF b, DWORD c, LPDWORD n, LPDWORD f, sockaddr* fr, LPINT fl,
                      LPWSAOVERLAPPED ov, LPWSAOVERLAPPED_COMPLETION_ROUTINE, LPWSATHREADID, LPINT err) {
  return WSARecvFrom(s, b, c, n, f, fr, fl, ov, nullptr) == 0 ? 0 : Fail(err);
}
// select returns the count of ready sockets, or 0 on timeout. Only SOCKET_ERROR goes through Fail.
int WSPAPI TbSelect(int n, fd_set* r, fd_set* w, fd_set* e, const PTIMEVAL t, LPINT err) {
  int rc = select(n, r, w, e, t);
  return rc == SOCKET_ERROR ? Fail(err) : rc;
}
int WSPAPI TbSend(SOCKET s, LPWSABUF b, DWORD c, LPDWORD n, DWORD f, LPWSAOVERLAPPED ov,
                  LPWSAOVERLAPPED_COMPLETION_ROUTINE, LPWSATHREADID, LPINT err) {
  return WSASend(s, b, c, n, f, ov, nullptr) == 0 ? 0 : Fail(err);
}
int WSPAPI TbSendDisconnect(SOCKET s, LPWSABUF d, LPINT err) {
  return WSASendDisconnect(s, d) == 0 ? 0 : Fail(err);
}
// The destination is redirected; tl stays the same because the copy keeps the original's size.
int WSPAPI TbSendTo(SOCKET s, LPWSABUF b, DWORD c, LPDWORD n, DWORD f, const sockaddr* to, int tl,
                    LPWSAOVERLAPPED ov, LPWSAOVERLAPPED_COMPLETION_ROUTINE, LPWSATHREADID, LPINT err) {
  sockaddr_storage st;
  return WSASendTo(s, b, c, n, f, Redirect(to, tl, &st), tl, ov, nullptr) == 0 ? 0 : Fail(err);
}
int WSPAPI TbSetSockOpt(SOCKET s, int lv, int nm, const char* v, int l, LPINT err) {
  return setsockopt(s, lv, nm, v, l) == 0 ? 0 : Fail(err);
}
int WSPAPI TbShutdown(SOCKET s, int how, LPINT err) { return shutdown(s, how) == 0 ? 0 : Fail(err); }
// WSA_FLAG_OVERLAPPED is always added, so overlapped I/O works on every socket whatever flags the
// caller passed. The protocol info is dropped, so the platform picks a provider from af, type and
// protocol.
SOCKET WSPAPI TbSocket(int af, int type, int protocol, LPWSAPROTOCOL_INFOW, GROUP g, DWORD flags, LPINT err) {
  SOCKET s = WSASocketW(af, type, protocol, nullptr, g, flags | WSA_FLAG_OVERLAPPED);
  if (s == INVALID_SOCKET) *err = WSAGetLastError();
  return s;
}
int WSPAPI TbStringToAddress(LPWSTR t, INT f, LPWSAPROTOCOL_INFOW, LPSOCKADDR a, LPINT l, LPINT err) {
  return WSAStringToAddressW(t, f, nullptr, a, l) == 0 ? 0 : Fail(err);
}

}  // namespace

// Starts WinSock 2.2 for this provider's own calls to the platform. A nonzero startup error is
// returned as is, and the tables are then left unfilled. The upcall table is not kept.
extern "C" int WSPAPI WSPStartup(WORD version, LPWSPDATA data, LPWSAPROTOCOL_INFOW, WSPUPCALLTABLE,
                                 LPWSPPROC_TABLE t) {
  WSADATA wd;
  int rc = WSAStartup(MAKEWORD(2, 2), &wd);
  if (rc != 0) return rc;
  // Reports back the version asked for, with 2.2 as the highest version.
  data->wVersion = version;
  data->wHighVersion = MAKEWORD(2, 2);
  wcscpy(data->szDescription, L"Test base");
  // The procedure table is filled with the Tb functions, so each SPI call from the layer above
  // becomes a call to the matching platform function.
  t->lpWSPAccept = TbAccept;
  t->lpWSPAddressToString = TbAddressToString;
  t->lpWSPAsyncSelect = TbAsyncSelect;
  t->lpWSPBind = TbBind;
  t->lpWSPCancelBlockingCall = TbCancelBlockingCall;
  t->lpWSPCleanup = TbCleanup;
  t->lpWSPCloseSocket = TbCloseSocket;
  t->lpWSPConnect = TbConnect;
  t->lpWSPDuplicateSocket = TbDuplicateSocket;
  t->lpWSPEnumNetworkEvents = TbEnumNetworkEvents;
  t->lpWSPEventSelect = TbEventSelect;
  t->lpWSPGetOverlappedResult = TbGetOverlappedResult;
  t->lpWSPGetPeerName = TbGetPeerName;
  t->lpWSPGetSockName = TbGetSockName;
  t->lpWSPGetSockOpt = TbGetSockOpt;
  t->lpWSPGetQOSByName = TbGetQOSByName;
  t->lpWSPIoctl = TbIoctl;
  t->lpWSPJoinLeaf = TbJoinLeaf;
  t->lpWSPListen = TbListen;
  t->lpWSPRecv = TbRecv;
  t->lpWSPRecvDisconnect = TbRecvDisconnect;
  t->lpWSPRecvFrom = TbRecvFrom;
  t->lpWSPSelect = TbSelect;
  t->lpWSPSend = TbSend;
  t->lpWSPSendDisconnect = TbSendDisconnect;
  t->lpWSPSendTo = TbSendTo;
  t->lpWSPSetSockOpt = TbSetSockOpt;
  t->lpWSPShutdown = TbShutdown;
  t->lpWSPSocket = TbSocket;
  t->lpWSPStringToAddress = TbStringToAddress;
  return 0;
}
