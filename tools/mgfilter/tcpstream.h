// The bytes one side of a TCP connection sent, put back in sequence order:
// a retransmitted segment, or the part of one that overlaps bytes already
// given out, is dropped; a segment past a gap is held back until the gap
// fills. Held bytes are bounded: past the bound, or at the end of the
// capture, the gap is taken as lost and what follows it is given out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace mgfilter {

class TcpStream {
 public:
  static constexpr size_t kMaxHeldBytes = 1u << 20;
  static constexpr size_t kMaxHeldSegments = 1024;
  // Receives each run of bytes as it comes into order.
  using Deliver = std::function<void(const uint8_t* data, size_t length)>;

  // The sequence number of the first byte of the stream.
  void Start(uint32_t firstSeq);
  bool started() const { return started_; }

  // A segment: the sequence number of its first byte, its bytes as
  // captured, and how many it carried on the wire (a capture cut short
  // holds fewer; the rest counts as given out, unseen).
  void Add(uint32_t seq, const uint8_t* data, size_t captured, size_t length, const Deliver& deliver);
  // The end of the capture: what is held goes out, gaps skipped.
  void Flush(const Deliver& deliver);

  size_t heldBytes() const { return heldBytes_; }

 private:
  struct Segment {
    std::vector<uint8_t> bytes;  // as captured
    size_t length = 0;           // on the wire
  };
  // Stream offsets are 64 bits, counted from kBase so that a segment from
  // before the start still has one.
  static constexpr uint64_t kBase = uint64_t{1} << 32;
  uint64_t OffsetOf(uint32_t seq) const;
  void GiveOut(uint64_t offset, const uint8_t* data, size_t captured, size_t length, const Deliver& deliver);
  void Drain(const Deliver& deliver);

  bool started_ = false;
  uint32_t firstSeq_ = 0;
  uint64_t next_ = kBase;  // offset of the next byte in order
  std::map<uint64_t, Segment> held_;
  size_t heldBytes_ = 0;
};

}  // namespace mgfilter
