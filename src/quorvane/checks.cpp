// What the filter says of a socket's traffic: each send goes through the
// socket's flow (src/filter), with the library's judge; this file applies
// the verdicts: a connection cut off, an answer of ours put in its place.
#include "quorvane/layer.h"
#include "quorvane/usage.h"

namespace quorvane {

namespace {

qv::Address AddressOf(const sockaddr* name, int len) {
  qv::Address a;
  ToAddress(name, len, &a);
  return a;
}

// The buffers as pieces, without a copy of their bytes.
struct Pieces {
  // Up to eight buffers fit in small with no allocation; more go into many, sized to n. With null
  // bufs, data points at small and count stays 0, so the flow sees no bytes.
  qv::Piece small[8];
  std::vector<qv::Piece> many;
  const qv::Piece* data = small;
  size_t count = 0;
  Pieces(const WSABUF* bufs, DWORD n) {
    if (!bufs) return;
    qv::Piece* out = small;
    if (n > 8) {
      many.resize(n);
      out = many.data();
    }
    for (DWORD i = 0; i < n; ++i)
      out[i] = qv::Piece{reinterpret_cast<const uint8_t*>(bufs[i].buf), bufs[i].buf ? bufs[i].len : 0};
    data = out;
    count = n;
  }
};

// refused is set before the shutdown, so the socket is marked even when the lower socket is
// already closed or the shutdown fails. The shutdown's error is dropped.
void CutOff(Sock* sk) {
  int err = 0;
  InterlockedExchange(&sk->refused, 1);
  LowerUse use(sk);
  if (!use.closed()) sk->next->table.lpWSPShutdown(sk->lower, SD_BOTH, &err);
}

}  // namespace

// Records the peer whatever the verdict. Sockets with no TCP flow (UDP, raw) get one judgement of
// the address alone. A TCP flow weighs the connect under flowLock and lets it through only on
// kPass. Any exception lets the connect through.
bool AllowConnect(Sock* sk, const sockaddr* name, int len) {
  SetRemote(sk, name, len);
  try {
    LibraryJudge judge;
    if (!sk->tcp) {
      qv::Context c;
      c.protocol = sk->proto == Proto::kUdp ? qv::Protocol::kUdp : qv::Protocol::kRaw;
      c.remote = AddressOf(name, len);
      return !judge.Decide(c).block;
    }
    AcquireSRWLockExclusive(&sk->flowLock);
    sk->tcp->SetRemote(AddressOf(name, len));
    const qv::FlowStep step = sk->tcp->OnConnect(judge);
    ReleaseSRWLockExclusive(&sk->flowLock);
    return step.action == qv::FlowAction::kPass;
  } catch (...) {
    return true;
  }
}

Check CheckStreamSend(Sock* sk, const WSABUF* bufs, DWORD count) {
  NoteTraffic(sk, nullptr, 0);
  // Once the flow has settled, later sends are not examined at all.
  if (sk->settled) return Check::kPass;
  if (!sk->tcp) return Check::kPass;
  Check result = Check::kPass;
  std::string answer;
  // Accepted, or connected before we saw it: the next provider knows the
  // peer. Asked before the lock is taken, as every call into it is.
  sockaddr_storage remote;
  const int remoteLength = GetRemote(sk, &remote);
  AcquireSRWLockExclusive(&sk->flowLock);
  try {
    // Family 0 means the flow has no peer yet because the connect path did not see it, so the
    // address the lower provider reports is used.
    if (sk->tcp->remote().family == 0)
      sk->tcp->SetRemote(AddressOf(reinterpret_cast<sockaddr*>(&remote), remoteLength));
    // before limits the reaction to the first blocking verdict. That send copies the answer and
    // marks refused. A later send on the blocked flow still returns kAnswer or kRefuse, but answer
    // stays empty, so no second answer is queued; for kAnswer nothing more is done.
    const bool before = sk->tcp->Blocked();
    LibraryJudge judge;
    const Pieces pieces(bufs, count);
    const qv::FlowStep step = sk->tcp->OnSend(pieces.data, pieces.count, judge);
    if (step.action == qv::FlowAction::kRefuse) result = Check::kRefuse;
    if (step.action == qv::FlowAction::kAnswer) result = Check::kAnswer;
    if (!before && step.action == qv::FlowAction::kAnswer) answer = sk->tcp->answer();
    if (!before && step.action != qv::FlowAction::kPass) InterlockedExchange(&sk->refused, 1);
    if (sk->tcp->Settled()) InterlockedExchange(&sk->settled, 1);
  } catch (...) {
    // A throwing flow or judge lets the send pass.
    result = Check::kPass;
  }
  ReleaseSRWLockExclusive(&sk->flowLock);
  if (!answer.empty()) {
    AnswerStream(sk, std::move(answer));
    CutOff(sk);
    TellPage(sk);
  } else if (result == Check::kRefuse) {
    CutOff(sk);
  }
  return result;
}

// Only stream sockets carry a TCP flow to reset. The new flow is made before any lock is taken, so
// a failed allocation leaves the old state whole.
void ResetFlow(Sock* sk) {
  if (!sk->stream) return;
  std::unique_ptr<qv::TcpFlow> fresh;
  try {
    fresh.reset(new qv::TcpFlow);
  } catch (...) {
    return;
  }
  AcquireSRWLockExclusive(&sk->flowLock);
  sk->tcp.swap(fresh);
  InterlockedExchange(&sk->settled, 0);
  InterlockedExchange(&sk->refused, 0);
  ReleaseSRWLockExclusive(&sk->flowLock);
  std::string page;
  // The page state is cleared under sk->lock; the old page is swapped into a local and freed after
  // the lock is released.
  AcquireSRWLockExclusive(&sk->lock);
  InterlockedExchange(&sk->pageMode, 0);
  sk->page.swap(page);
  sk->pageOffset = 0;
  memset(&sk->remote, 0, sizeof sk->remote);
  sk->remoteLength = 0;
  sk->selectCloseTold = false;
  sk->asyncCloseTold = false;
  ReleaseSRWLockExclusive(&sk->lock);
  InterlockedExchange(&sk->peer, 0);
}

// Without a destination (a connected socket), the peer the lower provider reports is used. A
// socket without a UDP flow is judged on the address alone. A UDP verdict of kAnswer injects the
// bytes as a received datagram and sends nothing. kRewrite fills instead only when the caller gave
// one; otherwise the datagram passes unchanged.
Check CheckDatagram(Sock* sk, const sockaddr* to, int toLength, const WSABUF* bufs, DWORD count,
                    std::vector<char>* instead) {
  NoteTraffic(sk, to, toLength);
  sockaddr_storage remote;
  if (!to) {
    toLength = GetRemote(sk, &remote);
    to = toLength ? reinterpret_cast<sockaddr*>(&remote) : nullptr;
  }
  try {
    LibraryJudge judge;
    if (!sk->udp) {
      // Raw sockets: the address alone.
      qv::Context c;
      c.protocol = qv::Protocol::kRaw;
      c.remote = AddressOf(to, toLength);
      return judge.Decide(c).block ? Check::kRefuse : Check::kPass;
    }
    std::string answer;
    const Pieces pieces(bufs, count);
    AcquireSRWLockExclusive(&sk->flowLock);
    qv::FlowStep step;
    try {
      step = sk->udp->OnDatagram(AddressOf(to, toLength), pieces.data, pieces.count, judge, &answer);
      InterlockedExchange(&sk->awaiting, sk->udp->Awaiting() ? 1 : 0);
    } catch (...) {
      step = qv::FlowStep();
    }
    ReleaseSRWLockExclusive(&sk->flowLock);
    if (step.action == qv::FlowAction::kAnswer) {
      InjectDatagram(sk, std::move(answer), to, toLength);
      return Check::kAnswer;
    }
    if (step.action == qv::FlowAction::kRewrite && instead) {
      instead->assign(answer.begin(), answer.end());
      return Check::kRewrite;
    }
    return step.action == qv::FlowAction::kRefuse ? Check::kRefuse : Check::kPass;
  } catch (...) {
    return Check::kPass;
  }
}

// Acts only while the UDP flow awaits a reply and bytes arrived. Example: 100 bytes in buffers of
// 60 and 60 are joined as 60 + 40 into store. If the reply is turned back, an answer of 150 fills
// 120, sets *bytes to 120, adds MSG_PARTIAL and reports WSAEMSGSIZE.
void TurnBackAnswer(Sock* sk, WSABUF* bufs, DWORD count, DWORD* bytes, DWORD* flags, int* error) {
  if (!sk->awaiting || !sk->udp || !bufs || *bytes == 0) return;
  try {
    // The received datagram, its pieces joined only when there are several.
    std::vector<uint8_t> store;
    const uint8_t* data = nullptr;
    size_t n = *bytes;
    if (count == 1 || bufs[0].len >= n) {
      data = reinterpret_cast<const uint8_t*>(bufs[0].buf);
      if (n > bufs[0].len) n = bufs[0].len;
    } else {
      for (DWORD i = 0; i < count && store.size() < n; ++i) {
        const size_t take = bufs[i].len < n - store.size() ? bufs[i].len : n - store.size();
        store.insert(store.end(), bufs[i].buf, bufs[i].buf + take);
      }
      data = store.data();
      n = store.size();
    }
    std::string answer;
    AcquireSRWLockExclusive(&sk->flowLock);
    bool turned = false;
    try {
      turned = sk->udp->OnReceived(data, n, &answer);
      InterlockedExchange(&sk->awaiting, sk->udp->Awaiting() ? 1 : 0);
    } catch (...) {
    }
    ReleaseSRWLockExclusive(&sk->flowLock);
    if (!turned) return;
    size_t at = 0;
    for (DWORD i = 0; i < count && at < answer.size(); ++i) {
      const size_t take = answer.size() - at < bufs[i].len ? answer.size() - at : bufs[i].len;
      memcpy(bufs[i].buf, answer.data() + at, take);
      at += take;
    }
    *bytes = static_cast<DWORD>(at);
    if (at < answer.size()) {
      if (flags) *flags |= MSG_PARTIAL;
      *error = WSAEMSGSIZE;
    }
  } catch (...) {
  }
}

}  // namespace quorvane
