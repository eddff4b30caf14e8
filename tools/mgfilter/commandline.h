// The command line: `mgfilter replay|names|serve|rpz ...`, --help.
#pragma once
#include <string>
#include <vector>

#include "filter/engine.h"

namespace mgfilter {

enum class Command { kHelp, kReplay, kNames, kServe, kRpz };
enum class CarrierChoice { kTls, kDns, kHttp };

struct Options {
  Command command = Command::kHelp;
  std::string settingsFile;  // empty: the default settings
  std::string program;
  std::string user;  // the SID text of the account the traffic is of; empty: none
  qv::LocalTime now;
  int used = -1;  // the account's minutes online that day; -1: not given, no budget judged
  std::string listFolder;
  std::string imageFile;  // empty: lists.img of the list folder, else the build's image; "none": no image
  CarrierChoice carrier = CarrierChoice::kTls;
  std::vector<std::string> listen;     // serve: ADDR:PORT
  std::vector<std::string> upstreams;  // serve: ADDR:PORT
  std::string zone = "rpz.mossgrave";  // rpz: the zone's name
  std::vector<std::string> files;  // captures; for names at most one name file ("-": standard input)
};

extern const char kUsage[];       // --help
extern const char kShortUsage[];  // after bad usage

// Reads argv[1..argc). False, with what is wrong in *error, for bad usage.
bool ParseCommandLine(int argc, const char* const* argv, Options* options, std::string* error);

}  // namespace mgfilter
