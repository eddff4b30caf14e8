// Many threads at once with overlapped operations of every notification
// kind, over TCP and UDP, on sockets that another thread closes while the
// operations are pending: every operation ends once, nothing is written
// into a program's OVERLAPPED after it was told of the end, and the heaps
// hold. Run again under Wine's heap checks (CTest quorvane_stress).
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "traffic.h"

using namespace qvtest;

namespace {

enum class Notify { kEvent, kPort, kRoutine };

constexpr DWORD kPoison = 0xA5A5A5A5u;

// One operation of the program: its OVERLAPPED, buffers and address.
struct Request {
  WSAOVERLAPPED ov = {};
  volatile LONG told = 0;  // completion routine calls
  WSABUF buf = {};
  DWORD flags = 0;
  sockaddr_storage from = {};
  int fromLength = sizeof from;
  char bytes[1024] = {};
};

void CALLBACK Told(DWORD, DWORD, LPWSAOVERLAPPED ov, DWORD) {
  InterlockedIncrement(&CONTAINING_RECORD(ov, Request, ov)->told);
}

// Requests told of their end, wiped: a write into one afterwards shows.
class Graveyard {
 public:
  ~Graveyard() {
    while (!dead_.empty()) Pop();
  }
  void Bury(Request* r) {
    memset(static_cast<void*>(r), 0xA5, sizeof *r);
    dead_.push_back(r);
    if (dead_.size() > 64) Pop();
  }
  int touched() const { return touched_; }

 private:
  void Pop() {
    Request* r = dead_.front();
    dead_.pop_front();
    const DWORD* w = reinterpret_cast<const DWORD*>(r);
    for (size_t i = 0; i < sizeof *r / sizeof *w; ++i)
      if (w[i] != kPoison) {
        ++touched_;
        break;
      }
    delete r;
  }
  std::deque<Request*> dead_;
  int touched_ = 0;
};

// Closes the sockets given to it, from its own thread.
class Closer {
 public:
  Closer() : thread_([this] { Run(); }) {}
  ~Closer() {
    {
      std::lock_guard<std::mutex> l(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void Close(SOCKET s) {
    {
      std::lock_guard<std::mutex> l(m_);
      queue_.push_back(s);
    }
    cv_.notify_all();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
      cv_.wait(l, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      const SOCKET s = queue_.front();
      queue_.pop_front();
      l.unlock();
      int err = 0;
      Layered().T().lpWSPCloseSocket(s, &err);
      l.lock();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<SOCKET> queue_;
  bool stop_ = false;
  std::thread thread_;
};

struct Tally {
  std::atomic<long> rounds{0};
  std::atomic<long> hangs{0};     // an operation not told of its end in 20 s
  std::atomic<long> twice{0};     // told twice
  std::atomic<long> wrong{0};     // echo or answer not what was sent
  std::atomic<long> failures{0};  // a socket, connect or start that failed
};

// One thread's sockets, told of their operations one way.
class Worker {
 public:
  Worker(Notify how, unsigned short tcpPort, Closer& closer, Tally& tally)
      : how_(how), tcpPort_(tcpPort), closer_(closer), tally_(tally) {
    if (how == Notify::kPort) port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    if (how == Notify::kRoutine) thread_ = Layered().ThisThread();
  }
  ~Worker() {
    if (port_) CloseHandle(port_);
    if (thread_.ThreadHandle) CloseHandle(thread_.ThreadHandle);
  }
  int touched() const { return graves_.touched(); }

  void Round(unsigned n) {
    kind_ = n % 5;
    switch (kind_) {
      case 4:
        FirstOperationsAtOnce();
        break;
      case 0:
        Echo();
        break;
      case 1:
        ClosedUnderReceive(SOCK_STREAM);
        break;
      case 2:
        BlockedLookup();
        break;
      case 3:
        ClosedUnderReceive(SOCK_DGRAM);
        break;
    }
    ++tally_.rounds;
  }

 private:
  SOCKET Open(int type) {
    int err = 0;
    const SOCKET s = Layered().Socket(type, type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP, &err);
    if (s == INVALID_SOCKET) return s;
    if (port_) Layered().Associate(s, port_, s);
    return s;
  }
  bool Connect(SOCKET s) {
    const Endpoint to = RemoteAddress(tcpPort_);
    int err = 0;
    return Layered().T().lpWSPConnect(s, to.get(), to.length, nullptr, nullptr, nullptr, nullptr, &err) == 0;
  }

  Request* Make(size_t n) {
    Request* r = new Request;
    if (how_ == Notify::kEvent) r->ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    r->buf = {static_cast<ULONG>(n), r->bytes};
    return r;
  }
  void Done(Request* r) {
    if (r->ov.hEvent) CloseHandle(r->ov.hEvent);
    graves_.Bury(r);
  }

  // Starts a receive (recvfrom on a datagram socket) or a send; false when it did not start.
  bool Start(SOCKET s, Request* r, bool send, bool datagram) {
    int err = 0;
    LPWSAOVERLAPPED_COMPLETION_ROUTINE routine = how_ == Notify::kRoutine ? &Told : nullptr;
    LPWSATHREADID thread = how_ == Notify::kRoutine ? &thread_ : nullptr;
    const WSPPROC_TABLE& t = Layered().T();
    DWORD n = 0;
    int rc;
    if (send) {
      rc = t.lpWSPSend(s, &r->buf, 1, &n, 0, &r->ov, routine, thread, &err);
    } else if (datagram) {
      rc = t.lpWSPRecvFrom(s, &r->buf, 1, &n, &r->flags, reinterpret_cast<sockaddr*>(&r->from), &r->fromLength,
                           &r->ov, routine, thread, &err);
    } else {
      rc = t.lpWSPRecv(s, &r->buf, 1, &n, &r->flags, &r->ov, routine, thread, &err);
    }
    return rc == 0 || err == WSA_IO_PENDING;
  }

  // Waits until each started request was told of its end once; false when
  // one was not (it stays the provider's: never freed).
  bool Wait(const std::vector<Request*>& rs) {
    const ULONGLONG start = GetTickCount64();
    std::vector<Request*> left = rs;
    // Long: the test server accepts and echoes on a thread per connection,
    // behind on a loaded machine.
    while (!left.empty() && GetTickCount64() - start < 20000) {
      switch (how_) {
        case Notify::kEvent:
          for (size_t i = 0; i < left.size();)
            if (WaitForSingleObject(left[i]->ov.hEvent, 10) == WAIT_OBJECT_0) left.erase(left.begin() + i);
            else ++i;
          break;
        case Notify::kRoutine:
          SleepEx(10, TRUE);
          for (size_t i = 0; i < left.size();)
            if (left[i]->told) left.erase(left.begin() + i);
            else ++i;
          break;
        case Notify::kPort: {
          DWORD bytes = 0;
          ULONG_PTR key = 0;
          OVERLAPPED* ov = nullptr;
          GetQueuedCompletionStatus(port_, &bytes, &key, &ov, 10);
          if (!ov) break;
          bool mine = false;
          for (size_t i = 0; i < left.size(); ++i)
            if (&left[i]->ov == ov) {
              left.erase(left.begin() + i);
              mine = true;
              break;
            }
          if (!mine) ++tally_.twice;
          break;
        }
      }
    }
    tally_.hangs += static_cast<long>(left.size());
    if (!left.empty()) {
      const int first = static_cast<int>(std::find(rs.begin(), rs.end(), left[0]) - rs.begin());
      fprintf(stderr, "not told in 20 s: %d of %d operations (first: number %d), round kind %u, notified by %d\n",
              static_cast<int>(left.size()), static_cast<int>(rs.size()), first, kind_, static_cast<int>(how_));
      return false;
    }
    if (how_ == Notify::kRoutine) {
      SleepEx(0, TRUE);
      for (Request* r : rs)
        if (r->told != 1) ++tally_.twice;
    }
    return true;
  }
  void WaitAndBury(const std::vector<Request*>& rs) {
    if (!Wait(rs)) return;
    for (Request* r : rs) Done(r);
  }
  // The bytes a finished receive got, or nothing.
  std::string Got(SOCKET s, Request* r) {
    DWORD got = 0, flags = 0;
    int err = 0;
    if (!Layered().T().lpWSPGetOverlappedResult(s, &r->ov, &got, FALSE, &flags, &err)) return std::string();
    return std::string(r->bytes, got);
  }

  // A connection's echo of a hello of an allowed site and more.
  void Echo() {
    const SOCKET s = Open(SOCK_STREAM);
    if (s == INVALID_SOCKET || !Connect(s)) {
      ++tally_.failures;
      if (s != INVALID_SOCKET) closer_.Close(s);
      return;
    }
    const std::string hello = TlsHello("www.example.com");
    Request* out = Make(hello.size());
    memcpy(out->bytes, hello.data(), hello.size());
    Request* in = Make(hello.size());
    std::vector<Request*> started;
    for (Request* r : {in, out})
      if (Start(s, r, r == out, false)) {
        started.push_back(r);
      } else {
        ++tally_.failures;
        Done(r);
      }
    if (Wait(started)) {
      const std::string got = Got(s, in);
      if (started.size() == 2 && (got.empty() || hello.compare(0, got.size(), got) != 0)) ++tally_.wrong;
      for (Request* r : started) Done(r);
    }
    closer_.Close(s);
  }

  // Two threads start the first operations of a fresh connection at the
  // same moment (one sends, the other receives), then more follow.
  void FirstOperationsAtOnce() {
    const SOCKET s = Open(SOCK_STREAM);
    if (s == INVALID_SOCKET || !Connect(s)) {
      ++tally_.failures;
      if (s != INVALID_SOCKET) closer_.Close(s);
      return;
    }
    const std::string hello = TlsHello("www.example.com");
    for (int round = 0; round < 4; ++round) {
      Request* out = Make(hello.size());
      memcpy(out->bytes, hello.data(), hello.size());
      Request* in = Make(sizeof in->bytes);
      std::atomic<int> ready{0};
      bool outStarted = false, inStarted = false;
      std::thread other([&] {
        ++ready;
        while (ready < 2) {
        }
        outStarted = Start(s, out, true, false);
      });
      ++ready;
      while (ready < 2) {
      }
      inStarted = Start(s, in, false, false);
      other.join();
      std::vector<Request*> started;
      for (auto p : {std::make_pair(in, inStarted), std::make_pair(out, outStarted)}) {
        if (p.second) {
          started.push_back(p.first);
        } else {
          ++tally_.failures;
          Done(p.first);
        }
      }
      if (!Wait(started)) break;
      const std::string got = Got(s, in);
      if (started.size() == 2 && (got.empty() || hello.compare(0, got.size(), got) != 0)) ++tally_.wrong;
      for (Request* r : started) Done(r);
      // The rest of the echo, if it came in parts.
      for (size_t left = hello.size() - got.size(); left > 0 && !got.empty();) {
        Request* more = Make(left);
        if (!Start(s, more, false, false)) {
          Done(more);
          break;
        }
        if (!Wait({more})) break;
        const size_t n = Got(s, more).size();
        Done(more);
        if (n == 0) break;
        left -= n;
      }
    }
    closer_.Close(s);
  }

  // Receives (and on a stream a send) pending when another thread closes the socket.
  void ClosedUnderReceive(int type) {
    const SOCKET s = Open(type);
    if (s == INVALID_SOCKET || (type == SOCK_STREAM && !Connect(s))) {
      ++tally_.failures;
      if (s != INVALID_SOCKET) closer_.Close(s);
      return;
    }
    if (type == SOCK_DGRAM) {
      // Bound by a first datagram, to a port nobody answers.
      const Endpoint to = LoopbackAddress(9);
      WSABUF b = {1, const_cast<char*>("x")};
      DWORD n = 0;
      int err = 0;
      Layered().T().lpWSPSendTo(s, &b, 1, &n, 0, to.get(), to.length, nullptr, nullptr, nullptr, &err);
    }
    std::vector<Request*> started;
    for (int i = 0; i < 3; ++i) {
      Request* r = Make(sizeof r->bytes);
      if (Start(s, r, false, type == SOCK_DGRAM)) started.push_back(r);
      else Done(r);
    }
    closer_.Close(s);
    WaitAndBury(started);
  }

  // A lookup the layer answers itself: a receive pending at the next
  // provider is cancelled there and given the answer.
  void BlockedLookup() {
    const SOCKET s = Open(SOCK_DGRAM);
    if (s == INVALID_SOCKET) {
      ++tally_.failures;
      return;
    }
    const std::string query = DnsQuery("www.beeg.com");
    const Endpoint dns = RemoteAddress(53);
    WSABUF b = {static_cast<ULONG>(query.size()), const_cast<char*>(query.data())};
    DWORD n = 0;
    int err = 0;
    Request* r = Make(sizeof r->bytes);
    std::vector<Request*> started;
    // Bound first by a harmless lookup, then a receive waits for the answer.
    const std::string harmless = DnsQuery("www.example.com");
    WSABUF h = {static_cast<ULONG>(harmless.size()), const_cast<char*>(harmless.data())};
    Layered().T().lpWSPSendTo(s, &h, 1, &n, 0, dns.get(), dns.length, nullptr, nullptr, nullptr, &err);
    if (Start(s, r, false, true)) started.push_back(r);
    else Done(r);
    Layered().T().lpWSPSendTo(s, &b, 1, &n, 0, dns.get(), dns.length, nullptr, nullptr, nullptr, &err);
    if (Wait(started)) {
      for (Request* x : started) {
        if (!DnsAnswerFault(query, Got(s, x), 3).empty()) ++tally_.wrong;
        Done(x);
      }
    }
    closer_.Close(s);
  }

  Notify how_;
  unsigned kind_ = 0;
  unsigned short tcpPort_;
  Closer& closer_;
  Tally& tally_;
  HANDLE port_ = nullptr;
  WSATHREADID thread_ = {};
  Graveyard graves_;
};

bool HeapsValid() {
  HANDLE heaps[256];
  const DWORD n = GetProcessHeaps(256, heaps);
  for (DWORD i = 0; i < n && i < 256; ++i)
    if (!HeapValidate(heaps[i], 0, nullptr)) return false;
  return true;
}

TEST(Stress, OverlappedOperationsOfManyThreadsOnSocketsClosedUnderThem) {
  UseSettings(ContentSettings());
  Server server;
  DnsServer dns;  // answers nothing: the lookups that go out stay unanswered
  Tally tally;
  std::atomic<int> touched{0};
  {
    Closer closer;
    const int kThreads = 64;
    const ULONGLONG until = GetTickCount64() + 4000;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] {
        Worker w(static_cast<Notify>(i % 3), server.port(), closer, tally);
        for (unsigned n = i; GetTickCount64() < until && tally.hangs == 0; ++n) w.Round(n);
        touched += w.touched();
      });
    for (std::thread& t : threads) t.join();
  }
  EXPECT_GT(tally.rounds, 0);
  EXPECT_EQ(tally.hangs, 0);
  EXPECT_EQ(tally.twice, 0);
  EXPECT_EQ(tally.wrong, 0);
  EXPECT_EQ(touched, 0) << "an OVERLAPPED written after its end was told";
  EXPECT_EQ(tally.failures, 0);
  EXPECT_TRUE(HeapsValid());
  long socks = 0, ops = 0;
  SettledLibraryCounts(&socks, &ops);
  EXPECT_EQ(socks, 0);
  EXPECT_EQ(ops, 0);
}

}  // namespace
