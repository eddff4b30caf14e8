#include "filter/quicconversation.h"

#include <cstring>

namespace qv {
namespace {

bool SameId(const uint8_t* a, size_t an, const uint8_t* b, size_t bn) {
  return an == bn && (an == 0 || memcmp(a, b, an) == 0);
}

}  // namespace

QuicState QuicConversation::OnDatagram(const uint8_t* data, size_t n) {
  if (state_ != QuicState::kGathering) return state_;
  try {
    ++datagrams_;
    switch (Walk(data, n)) {
      case Step::kHello:
        return Finish(QuicState::kHello);
      case Step::kUnreadable:
        return Finish(QuicState::kUnreadable);
      case Step::kNotQuic:
        return Finish(QuicState::kNotQuic);
      case Step::kGoOn:
        break;
    }
    if (datagrams_ >= kMaxDatagrams) return Finish(QuicState::kUnreadable);
    return state_;
  } catch (...) {
    // Out of memory: let the traffic pass.
    return Finish(QuicState::kNotQuic);
  }
}

// Each packet of the datagram in turn: Initials are opened, other long
// packets skipped by their length. Zero padding or a short-header packet
// (which runs to the datagram's end) ends the walk.
QuicConversation::Step QuicConversation::Walk(const uint8_t* data, size_t n) {
  const bool first = datagrams_ == 1;
  const uint8_t* dcid = nullptr;
  size_t dcidLength = 0;
  size_t at = 0;
  if (!data || n == 0) return first ? Step::kNotQuic : Step::kUnreadable;
  while (at < n && (at == 0 || data[at] != 0)) {
    LongHeader h;
    switch (ParseLongHeader(data + at, n - at, &h)) {
      case HeaderStatus::kNotLong:
        if (at > 0) return Step::kGoOn;
        return first ? Step::kNotQuic : Step::kUnreadable;
      case HeaderStatus::kOtherVersion:
        // Only a QUIC client pads its first datagram this far; smaller ones are other protocols.
        if (first && at == 0 && n < kMinInitialDatagram) return Step::kNotQuic;
        return Step::kUnreadable;
      case HeaderStatus::kDamaged:
        return Step::kUnreadable;
      case HeaderStatus::kOk:
        break;
    }
    // Packets coalesced after the first must share its DCID; the server ignores others, so do we.
    if (at == 0) {
      dcid = h.dcid, dcidLength = h.dcidLength;
    } else if (!SameId(h.dcid, h.dcidLength, dcid, dcidLength)) {
      at += h.length;
      continue;
    }
    if (h.type == PacketType::kInitial) {
      const Step step = OnInitial(h, data + at);
      if (step != Step::kGoOn) return step;
    }
    at += h.length;
  }
  return Step::kGoOn;
}

QuicConversation::Step QuicConversation::OnInitial(const LongHeader& h, const uint8_t* packet) {
  // A packet of a datagram of the usual sizes is decrypted on the stack, no allocation.
  uint8_t local[1500];
  uint8_t* buffer = local;
  if (h.length > sizeof(local)) {
    scratch_.resize(h.length);
    buffer = scratch_.data();
  }
  const auto Open = [&](const InitialKeys& keys, OpenedPacket* out) {
    return OpenInitialPacket(keys, h, packet, largestPacketNumber_, buffer, out);
  };
  OpenedPacket opened;
  OpenStatus status = OpenStatus::kBadTag;
  const bool sameVersion = haveKeys_ && h.version == keyVersion_;
  const bool keyId = sameVersion && SameId(h.dcid, h.dcidLength, keyDcid_, keyDcidLength_);
  const bool aliasId = sameVersion && haveAlias_ && SameId(h.dcid, h.dcidLength, aliasDcid_, aliasDcidLength_);
  if (sameVersion) {
    // A client that has heard the server's Initial moves to the server's
    // DCID but keeps the keys of its first one.
    status = Open(keys_, &opened);
    if (status == OpenStatus::kOpened && !keyId && !aliasId) {
      memcpy(aliasDcid_, h.dcid, h.dcidLength);
      aliasDcidLength_ = h.dcidLength;
      haveAlias_ = true;
    }
  }
  if (status == OpenStatus::kBadTag && !keyId) {
    // The first Initial, or one after a Retry: keys of this DCID, and the
    // crypto stream starts again.
    InitialKeys fresh;
    const CryptoResult r = DeriveInitialKeys(h.version, h.dcid, h.dcidLength, &fresh);
    if (r != CryptoResult::kOk) return Step::kNotQuic;
    status = Open(fresh, &opened);
    if (status == OpenStatus::kOpened) {
      if (haveKeys_) stream_.Clear();
      keys_ = fresh;
      haveKeys_ = true;
      keyVersion_ = h.version;
      memcpy(keyDcid_, h.dcid, h.dcidLength);
      keyDcidLength_ = h.dcidLength;
      haveAlias_ = false;
    }
  }
  switch (status) {
    case OpenStatus::kOpened:
      break;
    case OpenStatus::kUnavailable:
      return Step::kNotQuic;
    case OpenStatus::kBadTag:
    case OpenStatus::kDamaged:
      return Step::kUnreadable;
  }
  if (static_cast<int64_t>(opened.packetNumber) > largestPacketNumber_)
    largestPacketNumber_ = static_cast<int64_t>(opened.packetNumber);
  if (WalkInitialFrames(opened.payload, opened.payloadLength, this) != FrameWalk::kDone) return Step::kUnreadable;
  return HelloStep();
}

bool QuicConversation::OnCrypto(uint64_t offset, const uint8_t* data, size_t length) {
  return stream_.Add(offset, data, length) == CryptoStream::AddResult::kAdded;
}

QuicConversation::Step QuicConversation::HelloStep() const {
  uint8_t type = 0;
  size_t whole = 0;
  if (!stream_.MessageHeader(&type, &whole)) return Step::kGoOn;
  // The client's first handshake message is its ClientHello, and it must fit.
  if (type != 1 || whole > CryptoStream::kLimit) return Step::kUnreadable;
  return stream_.WholeMessage() ? Step::kHello : Step::kGoOn;
}

QuicState QuicConversation::Finish(QuicState state) {
  state_ = state;
  if (state == QuicState::kHello) {
    const size_t whole = stream_.WholeMessage();
    hello_ = stream_.Take();
    hello_.resize(whole);
    hello_.shrink_to_fit();  // the stream's room and record of gaps go
  }
  stream_.Clear();
  std::vector<uint8_t>().swap(scratch_);
  keys_ = InitialKeys();
  haveKeys_ = haveAlias_ = false;
  return state_;
}

}  // namespace qv
