// The browsers' policy values in the registry, written and removed as
// PlanPolicies says, with a record of what we wrote in the service's key.
#pragma once
#include <windows.h>

#include <string>

#include "service/recordkey.h"

namespace mgsvc {

class CPolicyKeeper {
 public:
  // root: where the policies lie below HKEY_LOCAL_MACHINE
  // (L"SOFTWARE\\Policies"); records: where ours are kept.
  CPolicyKeeper(std::wstring root, CRecordKey records) : root_(std::move(root)), records_(std::move(records)) {}

  // Brings the values to what the rules want. False when a step failed or
  // the records could not be read (then nothing is changed); what did not
  // happen is planned again at the next call.
  bool Apply(bool names, bool safeSearch);

  // Everything we wrote, removed (the rules off), and the records gone when
  // nothing of ours is left.
  bool RemoveAll();

 private:
  std::wstring root_;
  CRecordKey records_;
};

// SOFTWARE\Policies.
extern const wchar_t kPolicyRoot[];
// The service's record of them.
std::wstring PolicyRecordPath();

}  // namespace mgsvc
