/*
 * Judges a file's owner and access list, trusting only the system and administrators SIDs, and
 * holds the rights string record files are made with.
 */
#include "filter/recordrights.h"

namespace qv {

const char kRecordFileRights[] = "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x12008d;;;BU)(A;;0x12008d;;;OW)";

namespace {
const char kSystem[] = "S-1-5-18";
const char kAdministrators[] = "S-1-5-32-544";
const char kOwnerRights[] = "S-1-3-4";

bool Trusted(const std::string& sid) { return sid == kSystem || sid == kAdministrators; }
}  // namespace

bool RightsKeepRecords(bool hasList, const std::string& owner, const std::vector<AccessEntry>& list) {
  if (!hasList) return false;
  bool ownerHeld = Trusted(owner);
  for (const AccessEntry& e : list) {
    if (e.inheritOnly) continue;
    // An OWNER RIGHTS entry of either kind replaces the owner's own rights.
    if (e.sid == kOwnerRights) ownerHeld = true;
    // Denying entries are passed over; an allowing one for anyone untrusted with any taking right
    // ends the check.
    if (e.allow && !Trusted(e.sid) && (e.mask & kRecordTakingRights)) return false;
  }
  return ownerHeld;
}

}  // namespace qv
