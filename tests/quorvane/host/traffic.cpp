/*
 * Gives tests a program's view of the layered provider. Settings are written through the test
 * host's files, then waited on against the time of the last write, so the library has read them
 * before a test goes on. Client drives one socket through the host's WSP table. DnsServer is a
 * real loopback UDP socket on its own thread that records each datagram before answering.
 * DnsQuery, ResolverAnswer and TlsHelloWith build the byte forms the filter inspects, and
 * DnsAnswerFault checks the layer's own answers.
 */
#include "traffic.h"

#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>

namespace qvtest {

Host& Layered() {
  // Built once on first use and never deleted, so every test of the run shares one started host; a
  // failed start ends the process, since no test could run without it.
  static Host* h = [] {
    Host* x = new Host;
    std::string err;
    if (!x->Start(true, &err)) {
      fprintf(stderr, "test host: %s\n", err.c_str());
      abort();
    }
    return x;
  }();
  return *h;
}

namespace {
// Until the library has looked at the files again since the last write.
void WaitUntilSeen() {
  std::string text;
  ULONGLONG at = 0;
  LastWritten(&text, &at);
  // Uses the time of the last write even when that write failed, so a test waits out the 1.1 s
  // whatever happened.
  const ULONGLONG due = at + 1100;
  for (ULONGLONG now = GetTickCount64(); now < due; now = GetTickCount64()) Sleep(static_cast<DWORD>(due - now));
}
}  // namespace

void ChangeSettings(const std::string& text) {
  if (!WriteSettings(text)) {
    fprintf(stderr, "cannot write the settings\n");
    abort();
  }
}

void UseSettingsFiles(const std::string* mainBytes, const std::string* backupBytes) {
  if (!WriteSettingsFiles(mainBytes, backupBytes)) {
    fprintf(stderr, "cannot write the settings files\n");
    abort();
  }
  WaitUntilSeen();
  // Damaged files are taken as they are only after a second: a save may
  // still be on its way.
  Sleep(1100);
}

void UseSettings(const std::string& text) {
  std::string last;
  ULONGLONG at = 0;
  // Rewrites only when the last write was a successful WriteSettings of a different text; the wait
  // below happens either way.
  if (!LastWritten(&last, &at) || last != text) ChangeSettings(text);
  WaitUntilSeen();
}

std::string ContentSettings() {
  // SettingsWith puts these lines before the defaults, and the first occurrence of a key counts,
  // so they override any default value.
  return SettingsWith(
      "Enable adult filter:1\r\nAdult filter degree:1\r\nOpen Window filter:1\r\n"
      "Flash Window filter:1\r\nWeb Video filter:1\r\n");
}

std::string OutsideTimeSettings() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char at[16];
  // Twelve hours from now, used as both start and end; at 14:xx local time each day gets 02:00:00.
  snprintf(at, sizeof at, "%02d:00:00", (t.wHour + 12) % 24);
  std::string lines = "Enable time limit:1\r\n";
  for (const char* day : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"})
    lines += std::string(day) + "StartTime:" + at + "\r\n" + day + "EndTime:" + at + "\r\n";
  return SettingsWith(lines);
}

std::string ProgramPath() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, n);
}

std::string ProgramName() {
  std::string p = ProgramPath();
  // With no separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
  // returned.
  return p.substr(p.find_last_of("\\/") + 1);
}

std::string DnsQuery(const std::string& name, uint16_t type) {
  std::string q("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
  size_t at = 0;
  // Writes each dot-separated part as a length byte and its text: "a.bc" gives 1 'a', then 2 'bc',
  // after which at is 5, past the size of 4, and the loop ends.
  while (at <= name.size()) {
    size_t dot = name.find('.', at);
    if (dot == std::string::npos) dot = name.size();
    q += static_cast<char>(dot - at);
    q += name.substr(at, dot - at);
    at = dot + 1;
  }
  q += '\0';
  q += static_cast<char>(type >> 8);
  q += static_cast<char>(type & 0xff);
  q += std::string("\x00\x01", 2);
  return q;
}

std::string DnsAnswerFault(const std::string& query, const std::string& answer, int rcode) {
  if (answer.size() != query.size()) return "answer of " + std::to_string(answer.size()) + " bytes";
  if (answer.compare(0, 2, query, 0, 2) != 0) return "another id";
  const uint8_t flags = static_cast<uint8_t>(answer[2]), codes = static_cast<uint8_t>(answer[3]);
  if (!(flags & 0x80)) return "not a response";
  if (!(codes & 0x80)) return "recursion not available";
  if ((codes & 0x0f) != rcode) return "code " + std::to_string(codes & 0x0f);
  if (answer.compare(4, 8, std::string("\x00\x01\x00\x00\x00\x00\x00\x00", 8)) != 0) return "counts";
  if (answer.compare(12, std::string::npos, query, 12, std::string::npos) != 0) return "another question";
  return std::string();
}

namespace {
// Keeps only the low 16 bits, high byte first: 300 gives 0x01 0x2c.
std::string Be16(size_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xff)}; }
}  // namespace

std::string TlsHello(const std::string& serverName) { return TlsHelloWith(serverName, std::string()); }

std::string TlsHelloWith(const std::string& serverName, const std::string& extensionsBefore) {
  // One server-name entry of type 0 with its two-byte length, then wrapped in the list's own
  // two-byte length.
  std::string sni = std::string(1, '\0') + Be16(serverName.size()) + serverName;
  sni = Be16(sni.size()) + sni;
  std::string ext = extensionsBefore + std::string("\x00\x00", 2) + Be16(sni.size()) + sni;
  std::string body = std::string("\x03\x03", 2) + std::string(32, '\x5a') + std::string(1, '\0') +
                     std::string("\x00\x02\x13\x01\x01\x00", 6) + Be16(ext.size()) + ext;
  // The handshake length is three bytes; its top byte is written as zero, so the body must fit in
  // 16 bits.
  std::string hs = std::string(1, '\x01') + std::string(1, '\0') + Be16(body.size()) + body;
  return std::string("\x16\x03\x01", 3) + Be16(hs.size()) + hs;
}

Client::Client(int type, Host& host, int family) : host_(host), family_(family) {
  s_ = host_.Socket(type, type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP, &createError_, family);
  if (s_ == INVALID_SOCKET) return;
  DWORD ms = 5000;
  int err = 0;
  // A 5 s receive time-out makes Receive end with an error instead of blocking when the peer is
  // silent; the result of setting it is not checked.
  T().lpWSPSetSockOpt(s_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms, &err);
}

Client::~Client() { Close(); }

int Client::Close() {
  // Close can be called any number of times; s_ is cleared even when the provider reports an
  // error, so the destructor never closes the socket a second time.
  if (s_ == INVALID_SOCKET) return 0;
  int err = 0;
  int rc = T().lpWSPCloseSocket(s_, &err);
  s_ = INVALID_SOCKET;
  return rc == 0 ? 0 : err;
}

int Client::Connect(unsigned short port) { return ConnectTo(RemoteAddress(port, family_)); }

int Client::ConnectTo(const Endpoint& to) {
  int err = 0;
  // -1 stands in when the provider fails without setting an error, so any non-zero result means
  // failure.
  if (T().lpWSPConnect(s_, to.get(), to.length, nullptr, nullptr, nullptr, nullptr, &err) != 0) return err ? err : -1;
  return 0;
}

int Client::Send(const std::string& bytes, DWORD* sent) { return SendParts({bytes}, sent); }

int Client::SendParts(const std::vector<std::string>& parts, DWORD* sent) {
  std::vector<WSABUF> bufs;
  for (const std::string& p : parts)
    bufs.push_back(WSABUF{static_cast<ULONG>(p.size()), p.empty() ? nullptr : const_cast<char*>(p.data())});
  DWORD n = 0;
  int err = 0;
  int rc = T().lpWSPSend(s_, bufs.data(), static_cast<DWORD>(bufs.size()), &n, 0, nullptr, nullptr, nullptr, &err);
  if (sent) *sent = n;
  return rc == 0 ? 0 : (err ? err : -1);
}

int Client::SendTo(const std::string& bytes, unsigned short port, DWORD* sent) {
  return SendToAddress(bytes, RemoteAddress(port, family_), sent);
}

int Client::SendToAddress(const std::string& bytes, const Endpoint& to, DWORD* sent) {
  WSABUF b = {static_cast<ULONG>(bytes.size()), const_cast<char*>(bytes.data())};
  DWORD n = 0;
  int err = 0;
  int rc = T().lpWSPSendTo(s_, &b, 1, &n, 0, to.get(), to.length, nullptr, nullptr, nullptr, &err);
  if (sent) *sent = n;
  return rc == 0 ? 0 : (err ? err : -1);
}

std::string Client::Receive(size_t n, int* err) {
  std::string got;
  *err = 0;
  char buf[8192];
  while (got.size() < n) {
    const size_t want = n - got.size();
    // At most 8192 bytes a call: for n = 10000 the first call asks 8192 and the next up to 1808.
    WSABUF b = {static_cast<ULONG>(want < sizeof buf ? want : sizeof buf), buf};
    DWORD count = 0, flags = 0;
    if (T().lpWSPRecv(s_, &b, 1, &count, &flags, nullptr, nullptr, nullptr, err) != 0) break;
    // A zero count on a stream means the peer closed it, which is how ReceiveToEnd stops.
    if (count == 0) break;
    got.append(buf, count);
  }
  return got;
}

std::string Client::ReceiveOnce(int* err, Endpoint* from) {
  char buf[4096];
  WSABUF b = {sizeof buf, buf};
  DWORD count = 0, flags = 0;
  Endpoint ignored;
  Endpoint* f = from ? from : &ignored;
  // The address length is in and out: it must hold the buffer size before the call.
  f->length = sizeof f->storage;
  *err = 0;
  if (T().lpWSPRecvFrom(s_, &b, 1, &count, &flags, f->get(), &f->length, nullptr, nullptr, nullptr, err) != 0)
    return std::string();
  return std::string(buf, count);
}

std::string ResolverAnswer(const std::string& query) {
  // Needs the 12-byte header, at least a one-byte name and the four bytes of type and class;
  // anything already marked as a response is not answered.
  if (query.size() < 17 || (query[2] & 0x80)) return std::string();
  // The last four bytes are type and class, so the type's low byte sits three from the end.
  const uint8_t typeLow = static_cast<uint8_t>(query[query.size() - 3]);
  const bool v6 = typeLow == 28;
  if (typeLow != 1 && !v6) return std::string();
  std::string a = query;
  a[2] = static_cast<char>(0x81), a[3] = static_cast<char>(0x80);
  // Sets the answer count to one; the record's owner is a pointer to offset 12, where the
  // question's name starts.
  a[7] = 1;
  a += std::string("\xc0\x0c\x00", 3);
  a += static_cast<char>(typeLow);
  a += std::string("\x00\x01\x00\x00\x00\x3c\x00", 7);
  a += static_cast<char>(v6 ? 16 : 4);
  std::string address(v6 ? 16 : 4, '\0');
  address[0] = v6 ? '\x20' : '\xc6';
  // Byte 12 is the first label's length, so byte 13 is its first letter: a query for "a.bc" ends
  // its address with 'a'.
  address[address.size() - 1] = query[13];  // the name's first letter
  return a + address;
}

DnsServer::DnsServer(int family, Answerer answer) : answer_(answer) {
  s_ = BindLoopback(SOCK_DGRAM, IPPROTO_UDP, &port_, family);
  SetEnvironmentVariableA("QV_TEST_DNS_PORT", std::to_string(port_).c_str());
  DWORD ms = 100;
  // The 100 ms time-out lets the thread see stop_ soon after the destructor sets it.
  setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
  thread_ = std::thread([this] {
    char buf[2048];
    while (!stop_) {
      sockaddr_storage from = {};
      int fromLength = sizeof from;
      int n = recvfrom(s_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n <= 0) continue;
      {
        std::lock_guard<std::mutex> l(mutex_);
        // Kept before answering, so queries the answerer ignores are still recorded.
        received_.emplace_back(buf, n);
      }
      const std::string reply = answer_ ? answer_(std::string(buf, n)) : std::string();
      if (!reply.empty())
        sendto(s_, reply.data(), static_cast<int>(reply.size()), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
  });
}

DnsServer::~DnsServer() {
  stop_ = true;
  // Joined before the socket is closed, so the thread never calls recvfrom on a closed socket.
  thread_.join();
  closesocket(s_);
  SetEnvironmentVariableA("QV_TEST_DNS_PORT", nullptr);
}

bool DnsServer::Got(const std::string& bytes) {
  // 300 rounds of 10 ms: about 3 s before giving up.
  for (int i = 0; i < 300; ++i) {
    {
      std::lock_guard<std::mutex> l(mutex_);
      for (const std::string& r : received_)
        if (r == bytes) return true;
    }
    Sleep(10);
  }
  return false;
}

std::vector<std::string> DnsServer::Received() {
  std::lock_guard<std::mutex> l(mutex_);
  // Returns a copy, taken under the lock, because the server thread keeps appending.
  return received_;
}

}  // namespace qvtest
