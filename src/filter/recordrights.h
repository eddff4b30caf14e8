// Whether a file of the log folder keeps what is added to it: the rights a
// file's owner and its access list give, judged before the library adds a
// record. The folder's rights let a standard account make files and add to
// them only; but an account that makes a file may give it rights of its
// own, and as its owner may change them later, unless the list holds an
// entry for OWNER RIGHTS (S-1-3-4), which then stands for all the owner
// gets. Such a file is passed over for a variant name (usagerecord.h).
// Plain data: the library reads the rights and hands them here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

struct AccessEntry {
  bool allow = true;         // an allowing entry; else a denying one
  bool inheritOnly = false;  // for what is made inside, not the file itself
  uint32_t mask = 0;
  std::string sid;  // "S-1-5-32-545"
};

// The rights that would let an account take records away: delete, write
// over or cut short, change the rights or the owner; and the generic ones
// that hold them.
constexpr uint32_t kRecordTakingRights = 0x00010000u   // DELETE
                                         | 0x00040000u  // WRITE_DAC
                                         | 0x00080000u  // WRITE_OWNER
                                         | 0x00000002u  // FILE_WRITE_DATA
                                         | 0x10000000u  // GENERIC_ALL
                                         | 0x40000000u;  // GENERIC_WRITE

// True when only the system and the administrators hold any of those
// rights over the file: no allowing entry gives them to anyone else, and
// an owner who is someone else is held by an OWNER RIGHTS entry. A file
// without an access list (everyone may do anything) keeps nothing.
bool RightsKeepRecords(bool hasList, const std::string& owner, const std::vector<AccessEntry>& list);

// The rights a record file is made with: the system and administrators
// everything; users and the owner read and add.
extern const char kRecordFileRights[];

}  // namespace qv
