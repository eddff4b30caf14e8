// The QUIC parsers over any bytes: the long header and packet walk of a
// datagram, the frame walker over the same bytes taken as a decrypted
// payload, and a conversation fed the bytes as its datagrams.
#include <cstdint>
#include <cstring>

#include "filter/quicconversation.h"
#include "filter/quicframes.h"
#include "filter/quicpacket.h"

namespace {

struct Sink : qv::CryptoFrameSink {
  const uint8_t* begin;
  const uint8_t* end;
  bool OnCrypto(uint64_t offset, const uint8_t* data, size_t length) override {
    if (data < begin || data + length > end || offset > (uint64_t{1} << 62)) __builtin_trap();
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every packet of the datagram by its own Length, as the conversation walks them.
  size_t at = 0;
  while (at < size) {
    qv::LongHeader h;
    if (qv::ParseLongHeader(data + at, size - at, &h) != qv::HeaderStatus::kOk) break;
    if (h.length > size - at || h.packetNumberOffset > h.length || h.dcidLength > 20 || h.scidLength > 20)
      __builtin_trap();
    at += h.length;
  }

  Sink sink;
  sink.begin = data, sink.end = data + size;
  qv::WalkInitialFrames(data, size, &sink);

  // The bytes as datagrams: cut where the input says so.
  qv::QuicConversation c;
  size_t from = 0;
  for (size_t i = 0; i + 3 <= size; ++i) {
    if (memcmp(data + i, "\xde\xad\x00", 3) != 0) continue;
    c.OnDatagram(data + from, i - from);
    from = i + 3;
  }
  c.OnDatagram(data + from, size - from);
  if ((c.state() == qv::QuicState::kHello) != (c.hello() != nullptr)) __builtin_trap();
  return 0;
}
