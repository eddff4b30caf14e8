// The reviewed decisions on names both the adult sources and the ordinary
// lists hold (lists/decisions.txt): one a line, "allow NAME why" keeps a
// name the adult sources list off the adult list, "adult NAME why" leaves
// an ordinary list's name blocked and out of the ordinary names the
// analysis learns from and is measured on.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace lists {

struct Decisions {
  std::map<std::string, std::string> allow;  // name -> why
  std::map<std::string, std::string> adult;
};

// False, with the faults (file:line: what) in *errors, when a line is not
// one of the two forms, has no reason, or names a name twice.
bool ReadDecisions(const std::string& path, Decisions* out, std::vector<std::string>* errors);

// The decisions on the VPN list (lists/bypass/vpn-decisions.txt): "drop
// NAME  # why" leaves the name and every name under it out, "keep NAME  #
// why" keeps a name that holds or is an ordinary site. False, with the
// faults in *errors, for a line of neither form or without its why.
struct VpnDecisions {
  std::map<std::string, std::string> drop, keep;
};
bool ReadVpnDecisions(const std::string& path, VpnDecisions* out, std::vector<std::string>* errors);

}  // namespace lists
