// Datagrams in and out: lookups read from the listening sockets and their
// answers sent back, and the upstream servers' answers read. On Linux a
// wake reads many lookups to a system call and sends the answers it could
// give at once the same way; elsewhere one at a time.
#include <cerrno>
#include <cstring>

#include "resolver/serverimpl.h"

namespace qv {

void ResolverServer::Impl::Reply(const ClientEnd& client, const ClientQuery& q, std::string answer) {
  ReplyFrom(client, q, &answer);
}

void ResolverServer::Impl::ReplyFrom(const ClientEnd& client, const ClientQuery& q, std::string* answer) {
  if (answer->empty()) return;
  if (client.tcp) {
    if (auto conn = client.conn.lock()) conn->Write(std::move(*answer));
    answer->clear();
    return;
  }
  if (answer->size() > q.udpLimit) *answer = TruncatedAnswer(*answer, q);
  if (client.listener >= udpListeners.size()) return;
#ifdef __linux__
  if (batch && batch->listener == client.listener) {
    if (batch->outCount == UdpBatch::kSize) FlushAnswers();
    const size_t i = batch->outCount++;
    batch->out[i].swap(*answer);  // the slot's old room comes back for the next answer
    batch->outTo[i] = client.from;
    return;
  }
#endif
  asio::error_code ec;  // a full send buffer drops the answer: the client asks again
  udpListeners[client.listener]->socket.send_to(asio::buffer(*answer), client.from, 0, ec);
}

#ifdef __linux__

void ResolverServer::Impl::StartUdp(size_t index) {
  if (!batch) batch = std::make_unique<UdpBatch>();
  udpListeners[index]->socket.async_wait(udp::socket::wait_read, [this, index](const asio::error_code& ec) {
    if (ec != asio::error::operation_aborted) ReadUdp(index);
  });
}

void ResolverServer::Impl::FlushAnswers() {
  UdpBatch& b = *batch;
  const size_t count = b.outCount;
  b.outCount = 0;
  if (count == 0 || b.listener >= udpListeners.size()) return;
  for (size_t i = 0; i < count; ++i) {
    b.outIov[i].iov_base = &b.out[i][0];
    b.outIov[i].iov_len = b.out[i].size();
    msghdr& h = b.outMsgs[i].msg_hdr;
    h = msghdr();
    h.msg_name = b.outTo[i].data();
    h.msg_namelen = static_cast<socklen_t>(b.outTo[i].size());
    h.msg_iov = &b.outIov[i];
    h.msg_iovlen = 1;
  }
  const int fd = udpListeners[b.listener]->socket.native_handle();
  for (size_t at = 0; at < count;) {
    const int sent = sendmmsg(fd, b.outMsgs + at, static_cast<unsigned>(count - at), MSG_DONTWAIT);
    if (sent > 0) at += static_cast<size_t>(sent);
    else if (sent < 0 && errno == EINTR) continue;
    else ++at;  // this one cannot go (a full send buffer): the client asks again
  }
}

void ResolverServer::Impl::ReadUdp(size_t index) {
  UdpListener* l = udpListeners[index].get();
  if (!l->socket.is_open()) return;
  UdpBatch& b = *batch;
  const int fd = l->socket.native_handle();
  bool drained = false;
  for (size_t round = 0; round < UdpBatch::kRounds && !drained; ++round) {
    for (size_t i = 0; i < UdpBatch::kSize; ++i) {
      b.inIov[i].iov_base = b.in.get() + i * UdpBatch::kSlotBytes;
      b.inIov[i].iov_len = UdpBatch::kSlotBytes;
      msghdr& h = b.inMsgs[i].msg_hdr;
      h = msghdr();
      h.msg_name = &b.inFrom[i];
      h.msg_namelen = sizeof b.inFrom[i];
      h.msg_iov = &b.inIov[i];
      h.msg_iovlen = 1;
    }
    const int got = recvmmsg(fd, b.inMsgs, UdpBatch::kSize, MSG_DONTWAIT, nullptr);
    if (got < 0 && errno == EINTR) continue;
    // Nothing more (or an error, which the wait reports again): the wait
    // wakes for the next datagram.
    drained = got < static_cast<int>(UdpBatch::kSize);
    b.listener = index;
    for (int i = 0; i < got; ++i) {
      const size_t n = b.inMsgs[i].msg_len;
      const socklen_t fromLength = b.inMsgs[i].msg_hdr.msg_namelen;
      ClientEnd client;
      client.listener = index;
      if (n == 0 || fromLength > client.from.capacity()) continue;
      memcpy(client.from.data(), &b.inFrom[i], fromLength);
      client.from.resize(fromLength);
      OnQuery(b.in.get() + static_cast<size_t>(i) * UdpBatch::kSlotBytes, n, client);
    }
    FlushAnswers();
    b.listener = SIZE_MAX;
  }
  if (drained) {
    StartUdp(index);
  } else {
    // More waits: read on after what else is ready (answers, TCP, timers).
    asio::post(io, [this, index] { ReadUdp(index); });
  }
}

#else

void ResolverServer::Impl::StartUdp(size_t index) { ReceiveUdp(udpListeners[index].get(), index); }

void ResolverServer::Impl::ReceiveUdp(UdpListener* l, size_t index) {
  l->socket.async_receive_from(asio::buffer(l->buffer), l->from, [this, l, index](const asio::error_code& ec, size_t n) {
    if (ec == asio::error::operation_aborted || !l->socket.is_open()) return;
    ClientEnd client;
    client.listener = index;
    size_t got = ec ? 0 : n;
    // What else waits is read now, without going round the loop for each.
    for (int more = 0;; ++more) {
      if (got) {
        client.from = l->from;
        OnQuery(l->buffer.data(), got, client);
      }
      if (more == 63) break;  // the rest at the next read, after what else waits
      asio::error_code again;
      got = l->socket.receive_from(asio::buffer(l->buffer), l->from, 0, again);
      if (again) break;
    }
    ReceiveUdp(l, index);
  });
}

#endif

// --- Upstream answers ---------------------------------------------------

void ResolverServer::Impl::OnUpstreamDatagram(UpstreamSocket& s, const uint8_t* data, size_t n) {
  UpstreamAnswer a;
  uint64_t token = 0;
  if (n && ReadUpstreamAnswer(data, n, &a) && table.Match(a.id, s.upstream, a.question, &token)) {
    ++s.answered;
    OnUpstreamAnswer(token, data, n, a, false);
  }
}

#ifdef _WIN32
// An overlapped read fills a buffer of the socket's own.
void ResolverServer::Impl::ReceiveUpstream(std::shared_ptr<UpstreamSocket> s) {
  UpstreamSocket* raw = s.get();
  raw->socket.async_receive(asio::buffer(raw->buffer), [this, s](const asio::error_code& ec, size_t n) {
    if (ec == asio::error::operation_aborted || !s->socket.is_open()) return;
    // Several answers at once are read in one go.
    size_t got = ec ? 0 : n;
    for (int more = 0;; ++more) {
      OnUpstreamDatagram(*s, s->buffer.data(), got);
      if (!s->socket.is_open()) return;
      if (more == 63) break;  // the rest at the next read, after what else waits
      asio::error_code again;
      got = s->socket.receive(asio::buffer(s->buffer), 0, again);
      if (again) break;
    }
    ReceiveUpstream(s);
  });
}
#else
// The socket waits until it can be read, and then its answers go through
// one buffer that every socket shares: the hundreds a busy minute retires
// hold none of their own.
void ResolverServer::Impl::ReceiveUpstream(std::shared_ptr<UpstreamSocket> s) {
  s->socket.async_wait(udp::socket::wait_read, [this, s](const asio::error_code& ec) {
    if (ec != asio::error::operation_aborted) ReadUpstream(s);
  });
}

void ResolverServer::Impl::ReadUpstream(const std::shared_ptr<UpstreamSocket>& s) {
  if (!s->socket.is_open()) return;
  if (!upstreamBuffer) upstreamBuffer.reset(new uint8_t[kMaxDnsMessage]);
  for (int more = 0; more < 64; ++more) {
    asio::error_code ec;
    const size_t got = s->socket.receive(asio::buffer(upstreamBuffer.get(), kMaxDnsMessage), 0, ec);
    // Read until there is nothing more: the wait wakes only for what comes
    // after. An error (a server's port closed) is read once and passed.
    if (ec == asio::error::would_block || ec == asio::error::try_again) return ReceiveUpstream(s);
    OnUpstreamDatagram(*s, upstreamBuffer.get(), ec ? 0 : got);
    if (!s->socket.is_open()) return;
  }
  // More waits: read on after what else is ready.
  asio::post(io, [this, s] { ReadUpstream(s); });
}
#endif

}  // namespace qv
