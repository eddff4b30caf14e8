// The TCP and UDP flows over any sequence of sends, judged by an engine with
// the host filters on: whatever comes, a blocked flow stays blocked, an
// answer of ours is only given where one was made, and nothing is read past
// the bytes given. Input: steps of a kind byte, a two-byte length and that
// many bytes. Kind bits 0-1: a send on the connection, a lookup (port 53), a
// datagram to one of four QUIC servers, a new connection.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filter/filterlists.h"
#include "filter/flow.h"
#include "filter/tcpflow.h"
#include "filter/udpflow.h"

namespace {

const qv::Engine& TheEngine() {
  static qv::Engine* e = [] {
    auto* engine = new qv::Engine;
    engine->SetLists(qv::FilterLists::Builtin());
    engine->Load("Enable adult filter:1\r\nAdult filter degree:1\r\nWeb Video filter:1\r\nOpen Window filter:1\r\n"
                 "Flash Window filter:1\r\n",
                 qv::Environment());
    return engine;
  }();
  return *e;
}

qv::Address To(uint8_t last, uint16_t port) {
  qv::Address a;
  a.family = 4;
  a.bytes[0] = 198, a.bytes[1] = 51, a.bytes[2] = 100, a.bytes[3] = last;
  a.port = port;
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::LocalTime noon;
  noon.weekday = 3, noon.hour = 12;
  qv::EngineJudge judge(&TheEngine(), "C:\\Program Files\\Browser\\browser.exe", noon);
  std::unique_ptr<qv::TcpFlow> tcp(new qv::TcpFlow(To(1, 443)));
  qv::UdpFlow udp;
  bool tcpBlocked = false;
  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t kind = data[at];
    size_t n = (size_t{data[at + 1]} << 8) | data[at + 2];
    at += 3;
    if (n > size - at) n = size - at;
    // A copy of exactly n bytes, so that a read past them is caught.
    std::vector<uint8_t> bytes(data + at, data + at + n);
    at += n;
    const qv::Piece piece{bytes.empty() ? nullptr : bytes.data(), bytes.size()};
    switch (kind & 3) {
      case 0: {
        const qv::FlowStep s = tcp->OnSend(&piece, 1, judge);
        if (tcpBlocked && s.action == qv::FlowAction::kPass) __builtin_trap();
        if (s.action == qv::FlowAction::kAnswer && tcp->answer().empty()) __builtin_trap();
        if (s.action != qv::FlowAction::kPass) tcpBlocked = true;
        break;
      }
      case 1: {
        std::string answer;
        const qv::FlowStep s = udp.OnDatagram(To(53, 53), &piece, 1, judge, &answer);
        if ((s.action == qv::FlowAction::kAnswer) != !answer.empty()) __builtin_trap();
        if (!answer.empty() && !(static_cast<uint8_t>(answer[2]) & 0x80)) __builtin_trap();
        break;
      }
      case 2: {
        std::string answer;
        const qv::FlowStep s = udp.OnDatagram(To(static_cast<uint8_t>(kind >> 6), 443), &piece, 1, judge, &answer);
        if (s.action == qv::FlowAction::kAnswer || !answer.empty()) __builtin_trap();
        break;
      }
      case 3:
        tcp.reset(new qv::TcpFlow(To(2, static_cast<uint16_t>(kind & 0x80 ? 53 : 80))));
        tcpBlocked = tcp->OnConnect(judge).action != qv::FlowAction::kPass;
        break;
    }
  }
  return 0;
}
