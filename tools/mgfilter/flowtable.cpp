/*
 * Sorts decoded packets into TCP connections and UDP conversations and passes each client's bytes,
 * in order, to the library's flow objects. It keeps one FlowRecord per flow, in the order the
 * flows begin. Both directions of a flow reach the same entry through a key built from both ends.
 * TCP data goes through a reassembly stream that hands ordered bytes to Send. A connection is
 * retired, and its stream flushed, when the same four-tuple opens again or Finish runs after the
 * last packet. Each UDP query to port 53 gets its own record.
 */
#include "mgfilter/flowtable.h"

namespace mgfilter {

// The family byte, then the address bytes (4 for family 4, else 16), then the port high byte
// first, so two ends give equal keys only when all three match.
std::string EndKey(const qv::Address& a) {
  std::string key(1, static_cast<char>(a.family));
  key.append(reinterpret_cast<const char*>(a.bytes), a.family == 4 ? 4 : 16);
  key += static_cast<char>(a.port >> 8);
  key += static_cast<char>(a.port & 0xFF);
  return key;
}

namespace {

// The same for both directions of a flow.
std::string PairKey(const qv::Address& a, const qv::Address& b) {
  const std::string x = EndKey(a), y = EndKey(b);
  // Ordering the two end keys makes the key the same whichever end sent the packet.
  return x < y ? x + y : y + x;
}

}  // namespace

size_t FlowTable::NewRecord(qv::Protocol protocol, const qv::Address& client, const qv::Address& server) {
  FlowRecord r;
  r.protocol = protocol;
  r.client = client;
  r.server = server;
  records_.push_back(std::move(r));
  // Records are addressed by index, because push_back may move the vector's elements and leave a
  // pointer dangling.
  return records_.size() - 1;
}

void FlowTable::OnPacket(const DecodedPacket& p) {
  if (p.protocol == qv::Protocol::kTcp) OnTcp(p);
  else OnUdp(p);
}

FlowTable::Connection* FlowTable::OpenConnection(const std::string& key, const DecodedPacket& p) {
  auto old = connections_.find(key);
  // A reused four-tuple first retires the old connection, so its buffered bytes are judged; its
  // record stays in records_.
  if (old != connections_.end()) Retire(old->second.get());
  std::unique_ptr<Connection> c(new Connection);
  // Until the client is known the record holds the first packet's direction.
  c->record = NewRecord(qv::Protocol::kTcp, p.source, p.destination);
  Connection* raw = c.get();
  connections_[key] = std::move(c);
  return raw;
}

void FlowTable::SetClient(Connection* c, const qv::Address& client, const qv::Address& server, uint32_t firstSeq) {
  c->clientKnown = true;
  c->client = client;
  c->server = server;
  FlowRecord& r = records_[c->record];
  r.client = client;
  r.server = server;
  c->stream.Start(firstSeq);
  c->flow.SetRemote(server);
  r.Take(c->flow.OnConnect(*judge_));
}

void FlowTable::Send(Connection* c, const uint8_t* data, size_t length) {
  FlowRecord& r = records_[c->record];
  // Keep sees the bytes before the flow judges them, so the carried name is read even when this
  // send blocks.
  r.Keep(data, length);
  qv::Piece piece;
  piece.data = data;
  piece.length = length;
  r.Take(c->flow.OnSend(&piece, 1, *judge_));
}

void FlowTable::OnTcp(const DecodedPacket& p) {
  const std::string key = PairKey(p.source, p.destination);
  auto it = connections_.find(key);
  Connection* c = it == connections_.end() ? nullptr : it->second.get();
  const bool syn = (p.flags & kSyn) != 0, ack = (p.flags & kAck) != 0;
  if (syn && !ack) {
    // A repeated SYN from the same client with the same initial sequence is a retransmission and
    // keeps the connection.
    const bool again = c && c->synSeen && qv::SameEnd(c->client, p.source) && c->isn == p.seq;
    if (!again) {
      // A new connection, on a four-tuple seen before or not.
      c = OpenConnection(key, p);
      c->synSeen = true;
      c->isn = p.seq;
      // Data starts one past the SYN's sequence number: a SYN with seq 1000 makes the first byte
      // 1001.
      SetClient(c, p.source, p.destination, p.seq + 1);
    }
  }
  // A connection first seen mid-stream, with no SYN captured, is opened on its first packet.
  if (!c) c = OpenConnection(key, p);
  if (!c->clientKnown) {
    // A SYN-ACK names its receiver as the client, and its ack is the client's next sequence
    // number; otherwise the first sender of data is taken as the client.
    if (syn && ack) SetClient(c, p.destination, p.source, p.ack);
    else if (p.length > 0) SetClient(c, p.source, p.destination, p.seq);
  }
  // Only the client's payload is judged; the server's packets and empty segments stop here.
  if (!c->clientKnown || !qv::SameEnd(p.source, c->client) || p.length == 0) return;
  // Data on a SYN starts after the SYN's own sequence number.
  const uint32_t seq = syn ? p.seq + 1 : p.seq;
  c->stream.Add(seq, p.payload, p.captured, p.length,
                [this, c](const uint8_t* data, size_t length) { Send(c, data, length); });
}

void FlowTable::OnUdp(const DecodedPacket& p) {
  const std::string key = PairKey(p.source, p.destination);
  auto it = conversations_.find(key);
  if (it == conversations_.end()) {
    Conversation conv;
    conv.client = p.source;
    conv.server = p.destination;
    // Queries to port 53 get one record per datagram below, so the conversation keeps none.
    if (conv.server.port != 53) conv.record = NewRecord(qv::Protocol::kUdp, conv.client, conv.server);
    it = conversations_.emplace(key, conv).first;
  }
  const Conversation& conv = it->second;
  if (!qv::SameEnd(p.source, conv.client)) return;  // the server's answer
  // One UdpFlow serves each client end across all the servers it sends to, as one socket would.
  std::unique_ptr<qv::UdpFlow>& socket = sockets_[EndKey(conv.client)];
  if (!socket) socket.reset(new qv::UdpFlow);
  const size_t record = conv.server.port == 53 ? NewRecord(qv::Protocol::kUdp, conv.client, conv.server) : conv.record;
  FlowRecord& r = records_[record];
  // Only the captured bytes are present in the buffer, so the captured count is the length used.
  r.Keep(p.payload, p.captured);
  qv::Piece piece;
  piece.data = p.payload;
  piece.length = p.captured;
  std::string answer;
  r.Take(socket->OnDatagram(conv.server, &piece, 1, *judge_, &answer));
}

void FlowTable::Retire(Connection* c) {
  if (!c->clientKnown) {
    const FlowRecord& r = records_[c->record];
    // A connection whose client was never known takes the first packet's direction, so the flow is
    // connected before its bytes are flushed.
    SetClient(c, r.client, r.server, 0);
  }
  c->stream.Flush([this, c](const uint8_t* data, size_t length) { Send(c, data, length); });
}

void FlowTable::Finish() {
  // Finish must come after the last packet; it flushes every open connection, then drops the
  // table.
  for (auto& entry : connections_) Retire(entry.second.get());
  connections_.clear();
}

}  // namespace mgfilter
