// mgfilter's flows over any run of packets: each is a two-byte length and
// that many bytes of raw IP, decoded and followed through the flow table
// (TCP reassembly, UDP conversations, the engine's judgement), then every
// line written.
#include <cstdint>
#include <vector>

#include "filter/flow.h"
#include "mgfilter/flowtable.h"
#include "mgfilter/output.h"
#include "mgfilter/packet.h"
#include "mgfilter/settingsload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qv::Engine* engine = [] {
    qv::Engine* e = new qv::Engine;
    e->Load(mgfilter::DefaultSettingsText().c_str(), qv::Environment());
    return e;
  }();
  qv::EngineJudge judge(engine, mgfilter::kDefaultProgram, mgfilter::DefaultTime());
  mgfilter::FlowTable table(&judge);
  size_t at = 0;
  while (size - at >= 2) {
    size_t n = static_cast<size_t>(data[at]) << 8 | data[at + 1];
    at += 2;
    if (n > size - at) n = size - at;
    std::vector<uint8_t> packet(data + at, data + at + n);
    at += n;
    mgfilter::DecodedPacket p;
    if (mgfilter::DecodePacket(mgfilter::kLinkRaw, packet.data(), packet.size(), &p) == mgfilter::DecodeResult::kOk)
      table.OnPacket(p);
  }
  table.Finish();
  for (const mgfilter::FlowRecord& r : table.records()) mgfilter::FlowLine(r);
  return 0;
}
