// `mgfilter rpz`: the rules that go by a name alone as a policy zone.
#include <ctime>

#include "mgfilter/commands.h"
#include "mgfilter/settingsload.h"
#include "resolver/rpzzone.h"

namespace mgfilter {

int RunRpz(const Options& o, FILE* out, FILE* err) {
  qv::Engine engine;
  std::string error;
  if (!LoadEngine(o.settingsFile, o.listFolder, o.imageFile, &engine, &error)) {
    fprintf(err, "mgfilter: %s\n", error.c_str());
    return 1;
  }
  // The serial a secondary compares: the time it was made, in seconds.
  const uint32_t serial = static_cast<uint32_t>(std::time(nullptr));
  qv::RpzCounts counts;
  const std::string zone = qv::BuildRpzZone(*engine.RulesFor(o.user), o.zone, serial, &counts);
  if (fwrite(zone.data(), 1, zone.size(), out) != zone.size() || fflush(out) != 0) {
    fprintf(err, "mgfilter: the zone could not be written\n");
    return 1;
  }
  fprintf(err, "mgfilter rpz: %zu names blocked, %zu allowed, %zu rewritten to safe search, %zu left out\n",
          counts.blocked, counts.passed, counts.rewritten, counts.skipped);
  return 0;
}

}  // namespace mgfilter
