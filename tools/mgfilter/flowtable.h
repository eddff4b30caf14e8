// The flows of one capture, judged as the filter library would judge them.
// TCP: one connection per SYN (or per four-tuple when none was captured);
// its client is the side that sent the SYN without ACK, else the side a
// SYN-ACK went to, else the first to send payload; the client's payload,
// back in sequence order, goes through one qv::TcpFlow (OnConnect, then
// OnSend per run of bytes). UDP: one qv::UdpFlow per client socket (the
// side that sent first); each query to port 53 is a flow of its own, any
// other conversation one flow. The other side's bytes are not judged.
#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filter/tcpflow.h"
#include "filter/udpflow.h"
#include "mgfilter/flowrecord.h"
#include "mgfilter/packet.h"
#include "mgfilter/tcpstream.h"

namespace mgfilter {

class FlowTable {
 public:
  explicit FlowTable(qv::Judge* judge) : judge_(judge) {}
  FlowTable(const FlowTable&) = delete;
  FlowTable& operator=(const FlowTable&) = delete;

  void OnPacket(const DecodedPacket& p);
  // The end of the capture: every connection is retired.
  void Finish();
  // The flows in the order they began.
  const std::vector<FlowRecord>& records() const { return records_; }

 private:
  struct Connection {
    size_t record = 0;
    bool clientKnown = false;
    qv::Address client, server;
    bool synSeen = false;
    uint32_t isn = 0;
    TcpStream stream;
    qv::TcpFlow flow;
  };
  struct Conversation {
    qv::Address client, server;
    size_t record = static_cast<size_t>(-1);  // none for a conversation with port 53
  };

  void OnTcp(const DecodedPacket& p);
  void OnUdp(const DecodedPacket& p);
  // A new connection for the four-tuple; one there before it is retired.
  Connection* OpenConnection(const std::string& key, const DecodedPacket& p);
  // A connection that sees no more packets: what it holds goes out; without
  // a client told it takes the sender of its first packet as the client.
  void Retire(Connection* c);
  void SetClient(Connection* c, const qv::Address& client, const qv::Address& server, uint32_t firstSeq);
  void Send(Connection* c, const uint8_t* data, size_t length);
  size_t NewRecord(qv::Protocol protocol, const qv::Address& client, const qv::Address& server);

  qv::Judge* judge_;
  std::vector<FlowRecord> records_;
  std::map<std::string, std::unique_ptr<Connection>> connections_;
  std::map<std::string, Conversation> conversations_;
  std::map<std::string, std::unique_ptr<qv::UdpFlow>> sockets_;  // by the client's end
};

// The bytes that tell an end apart (family, address, port).
std::string EndKey(const qv::Address& a);

}  // namespace mgfilter
