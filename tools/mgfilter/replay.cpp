// `mgfilter replay`: each capture's packets decoded, followed as flows and
// judged, one line per flow. Captures are judged one by one, each with a
// flow table of its own.
#include <string>

#include "filter/flow.h"
#include "mgfilter/capturereader.h"
#include "mgfilter/commands.h"
#include "mgfilter/flowtable.h"
#include "mgfilter/output.h"
#include "mgfilter/packet.h"
#include "mgfilter/settingsload.h"

namespace mgfilter {

int RunReplay(const Options& options, FILE* out, FILE* err) {
  qv::Engine engine;
  std::string error;
  if (!LoadEngine(options.settingsFile, options.listFolder, options.imageFile, &engine, &error)) {
    fprintf(err, "mgfilter: %s\n", error.c_str());
    return 1;
  }
  // Judged as in a process of that account; without one, by the default profile.
  qv::EngineJudge judge(&engine, options.program, options.now, engine.RulesFor(options.user));
  judge.SetUsedMinutes(options.used);
  for (const std::string& path : options.files) {
    FlowTable table(&judge);
    size_t damaged = 0;
    int unknownLink = -1;
    const bool ok = ReadCapture(
        path,
        [&](int linkType, const uint8_t* data, size_t captured) {
          if (!KnownLinkType(linkType)) {
            unknownLink = linkType;
            return;
          }
          DecodedPacket p;
          const DecodeResult result = DecodePacket(linkType, data, captured, &p);
          if (result == DecodeResult::kOk) table.OnPacket(p);
          else if (result == DecodeResult::kDamaged) ++damaged;
        },
        &error);
    table.Finish();
    for (const FlowRecord& r : table.records()) fprintf(out, "%s\n", FlowLine(r).c_str());
    fflush(out);
    if (!ok) {
      fprintf(err, "mgfilter: %s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
    if (unknownLink >= 0) {
      fprintf(err, "mgfilter: %s: link type %d is not one mgfilter reads\n", path.c_str(), unknownLink);
      return 1;
    }
    if (damaged) fprintf(err, "mgfilter: %s: %zu damaged packets skipped\n", path.c_str(), damaged);
  }
  return 0;
}

}  // namespace mgfilter
