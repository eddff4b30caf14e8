/*
 * Reassembles one direction of a TCP stream into in-order bytes handed to a Deliver callback.
 * Start must be called first, since Add ignores segments until then. Each segment is mapped to a
 * 64-bit offset. Data reaching next_ goes out through GiveOut, and Drain then releases any held
 * segments that now touch next_. Segments past a gap wait in held_, keyed by offset, until the gap
 * fills, the hold limits force a skip, or Flush ends the capture.
 */
#include "mgfilter/tcpstream.h"

namespace mgfilter {

void TcpStream::Start(uint32_t firstSeq) {
  started_ = true;
  firstSeq_ = firstSeq;
  next_ = kBase;
  held_.clear();
  heldBytes_ = 0;
}

// Example: with firstSeq_ 100 and next_ kBase+50, nextSeq is 150, so seq 140 gives delta -10 and
// offset kBase+40.
uint64_t TcpStream::OffsetOf(uint32_t seq) const {
  // Sequence numbers wrap: a segment is placed within 2^31 either side of
  // the next byte expected.
  const uint32_t nextSeq = firstSeq_ + static_cast<uint32_t>(next_ - kBase);
  const int32_t delta = static_cast<int32_t>(seq - nextSeq);
  return next_ + static_cast<uint64_t>(static_cast<int64_t>(delta));
}

void TcpStream::GiveOut(uint64_t offset, const uint8_t* data, size_t captured, size_t length,
                        const Deliver& deliver) {
  const uint64_t end = offset + length;
  if (end <= next_) return;  // nothing new
  // Callers pass only offset ≤ next_. With offset 100, length 30 and next_ 110, skip is 10 and 20
  // captured bytes go out. If captured is below skip, nothing is delivered, yet next_ still
  // advances past the unseen bytes.
  const size_t skip = static_cast<size_t>(next_ - offset);
  if (skip < captured) deliver(data + skip, captured - skip);
  next_ = end;
}

void TcpStream::Drain(const Deliver& deliver) {
  while (!held_.empty() && held_.begin()->first <= next_) {
    auto it = held_.begin();
    heldBytes_ -= it->second.bytes.size();
    // The segment is moved out before erase, which invalidates it.
    const Segment segment = std::move(it->second);
    const uint64_t offset = it->first;
    held_.erase(it);
    GiveOut(offset, segment.bytes.data(), segment.bytes.size(), segment.length, deliver);
  }
}

void TcpStream::Add(uint32_t seq, const uint8_t* data, size_t captured, size_t length, const Deliver& deliver) {
  if (!started_ || length == 0) return;
  if (captured > length) captured = length;
  const uint64_t offset = OffsetOf(seq);
  if (offset + length <= next_) return;  // a retransmission
  if (offset <= next_) {
    GiveOut(offset, data, captured, length, deliver);
    Drain(deliver);
    return;
  }
  auto it = held_.find(offset);
  if (it != held_.end()) {
    // Only segments at the same offset replace each other, and the longer one wins. Segments that
    // overlap at different offsets are both kept and trimmed by GiveOut.
    if (it->second.length >= length) return;  // held already, as long or longer
    heldBytes_ -= it->second.bytes.size();
    held_.erase(it);
  }
  Segment& segment = held_[offset];
  segment.bytes.assign(data, data + captured);
  segment.length = length;
  heldBytes_ += captured;
  // Too much waits on a gap: the capture lost it, so go on past it.
  while (!held_.empty() && (heldBytes_ > kMaxHeldBytes || held_.size() > kMaxHeldSegments)) {
    // Skipping to the first held offset lets Drain release it and every contiguous segment. The
    // loop repeats until both limits hold again.
    next_ = held_.begin()->first;
    Drain(deliver);
  }
}

void TcpStream::Flush(const Deliver& deliver) {
  while (!held_.empty()) {
    if (held_.begin()->first > next_) next_ = held_.begin()->first;
    Drain(deliver);
  }
}

}  // namespace mgfilter
