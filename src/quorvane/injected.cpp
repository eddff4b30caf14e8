// Answers of ours that a program receives in place of the network's: the
// block page or a DNS answer on a stream (then its end), and DNS answers
// as datagrams on a datagram socket. A program learns of them through
// whatever it waits on: a receive, select, an event or a window message.
#include "quorvane/layer.h"

namespace quorvane {

void AnswerStream(Sock* sk, std::string bytes) {
  AcquireSRWLockExclusive(&sk->lock);
  sk->page.swap(bytes);
  sk->pageOffset = 0;
  ReleaseSRWLockExclusive(&sk->lock);
  InterlockedExchange(&sk->pageMode, 1);
}

DWORD ReadPage(Sock* sk, WSABUF* bufs, DWORD count, LPDWORD flags) {
  const bool peek = flags && (*flags & MSG_PEEK);
  if (flags) *flags = 0;
  DWORD done = 0;
  AcquireSRWLockExclusive(&sk->lock);
  size_t at = sk->pageOffset;
  for (DWORD i = 0; bufs && i < count && at < sk->page.size(); ++i) {
    size_t take = sk->page.size() - at;
    if (take > bufs[i].len) take = bufs[i].len;
    if (take) memcpy(bufs[i].buf, sk->page.data() + at, take);
    at += take;
    done += static_cast<DWORD>(take);
  }
  if (!peek) sk->pageOffset = at;
  ReleaseSRWLockExclusive(&sk->lock);
  return done;
}

// Readable while some of ours is left (on a stream, closed once after it).
void TellPage(Sock* sk) {
  Globals& g = G();
  AcquireSRWLockExclusive(&sk->lock);
  const bool stream = sk->pageMode != 0;
  const bool left = stream ? sk->pageOffset < sk->page.size() : !sk->datagrams.empty();
  WSAEVENT event = nullptr;
  if (sk->selectEvent && (sk->selectMask & (left ? FD_READ : FD_CLOSE)) && (left || (stream && !sk->selectCloseTold)))
    event = sk->selectEvent;
  HWND window = nullptr;
  UINT message = sk->asyncMessage;
  LPARAM what = 0;
  if (sk->asyncWindow && left && (sk->asyncMask & FD_READ)) {
    window = sk->asyncWindow;
    what = WSAMAKESELECTREPLY(FD_READ, 0);
  } else if (stream && sk->asyncWindow && !left && (sk->asyncMask & FD_CLOSE) && !sk->asyncCloseTold) {
    window = sk->asyncWindow;
    what = WSAMAKESELECTREPLY(FD_CLOSE, 0);
    sk->asyncCloseTold = true;
  }
  ReleaseSRWLockExclusive(&sk->lock);
  int err = 0;
  if (event && g.upcalls.lpWPUSetEvent) g.upcalls.lpWPUSetEvent(event, &err);
  if (window && g.upcalls.lpWPUPostMessage)
    g.upcalls.lpWPUPostMessage(window, message, static_cast<WPARAM>(sk->self), what);
}

LONG PageEvents(Sock* sk) {
  AcquireSRWLockExclusive(&sk->lock);
  LONG events = 0;
  if (sk->pageMode) {
    if (sk->pageOffset < sk->page.size()) {
      events = sk->selectMask & FD_READ;
    } else if (!sk->selectCloseTold && (sk->selectMask & FD_CLOSE)) {
      events = FD_CLOSE;
      sk->selectCloseTold = true;
    }
  } else if (!sk->datagrams.empty()) {
    events = sk->selectMask & FD_READ;
  }
  ReleaseSRWLockExclusive(&sk->lock);
  return events;
}

bool HasOwnData(Sock* sk) {
  if (sk->pageMode) return true;  // the page, or the end after it
  if (!sk->injected) return false;
  AcquireSRWLockShared(&sk->lock);
  const bool any = !sk->datagrams.empty();
  ReleaseSRWLockShared(&sk->lock);
  return any;
}

namespace {

// Copies d into the buffers; answers the bytes copied, *cut when it did not fit.
DWORD CopyDatagram(const Injected& d, const WSABUF* bufs, DWORD count, bool* cut) {
  DWORD done = 0;
  size_t at = 0;
  for (DWORD i = 0; bufs && i < count && at < d.bytes.size(); ++i) {
    size_t take = d.bytes.size() - at;
    if (take > bufs[i].len) take = bufs[i].len;
    if (take) memcpy(bufs[i].buf, d.bytes.data() + at, take);
    at += take;
    done += static_cast<DWORD>(take);
  }
  *cut = at < d.bytes.size();
  return done;
}

void CopyFrom(const Injected& d, sockaddr* from, LPINT fromLength) {
  if (!from || !fromLength || *fromLength <= 0) return;
  const int n = *fromLength < d.fromLength ? *fromLength : d.fromLength;
  memcpy(from, &d.from, n);
  *fromLength = d.fromLength;
}

}  // namespace

DWORD FillTarget(ReceiveTarget* t, const Injected& d, DWORD* flags, int* error) {
  bool cut = false;
  DWORD n = 0;
  *flags = 0;
  *error = 0;
  if (t->msg) {
    n = CopyDatagram(d, t->msg->lpBuffers, t->msg->dwBufferCount, &cut);
    if (t->msg->name && t->msg->namelen > 0) {
      int len = t->msg->namelen;
      CopyFrom(d, t->msg->name, &len);
      t->msg->namelen = len;
    }
    t->msg->Control.len = 0;
    t->msg->dwFlags = cut ? MSG_PARTIAL : 0;
  } else {
    n = CopyDatagram(d, t->bufs.data(), static_cast<DWORD>(t->bufs.size()), &cut);
    CopyFrom(d, t->from, t->fromLength);
  }
  if (cut) {
    *flags = MSG_PARTIAL;
    *error = WSAEMSGSIZE;
  }
  return n;
}

void InjectDatagram(Sock* sk, std::string bytes, const sockaddr* from, int fromLength) {
  Injected d;
  d.bytes.swap(bytes);
  if (from && fromLength > 0) {
    d.fromLength = fromLength < static_cast<int>(sizeof d.from) ? fromLength : static_cast<int>(sizeof d.from);
    memcpy(&d.from, from, d.fromLength);
  }
  AcquireSRWLockExclusive(&sk->lock);
  // A receive already waiting at the next provider gets it: that receive is
  // cancelled there and, when the cancel lands, given this datagram. Under
  // the lock, so the receive cannot end and be freed meanwhile.
  bool given = false;
  for (Op* op : sk->receives) {
    if (op->answer) continue;
    op->answer.reset(new Injected(std::move(d)));
    if (!CancelIoEx(reinterpret_cast<HANDLE>(sk->lower), &op->ov)) {
      d = std::move(*op->answer);
      op->answer.reset();
      continue;
    }
    given = true;
    break;
  }
  if (!given) {
    sk->datagrams.push_back(std::move(d));
    InterlockedExchange(&sk->injected, 1);
  }
  ReleaseSRWLockExclusive(&sk->lock);
  if (!given) TellPage(sk);
}

bool TakeDatagram(Sock* sk, WSABUF* bufs, DWORD count, sockaddr* from, LPINT fromLength, DWORD* got,
                  LPDWORD flags, int* error) {
  if (!sk->injected) return false;
  const bool peek = flags && (*flags & MSG_PEEK);
  bool more = false;
  AcquireSRWLockExclusive(&sk->lock);
  if (sk->datagrams.empty()) {
    ReleaseSRWLockExclusive(&sk->lock);
    return false;
  }
  bool cut = false;
  *got = CopyDatagram(sk->datagrams.front(), bufs, count, &cut);
  CopyFrom(sk->datagrams.front(), from, fromLength);
  if (!peek) sk->datagrams.pop_front();
  more = !sk->datagrams.empty();
  if (!more) InterlockedExchange(&sk->injected, 0);
  ReleaseSRWLockExclusive(&sk->lock);
  if (flags) *flags = cut ? MSG_PARTIAL : 0;
  *error = cut ? WSAEMSGSIZE : 0;
  if (more && !peek) TellPage(sk);
  return true;
}

}  // namespace quorvane
