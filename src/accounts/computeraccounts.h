// The local accounts of the computer: the system's list behind a small
// interface, so that the window's tests run on accounts of their own (Wine
// has a single user).
#pragma once
#include <vector>

#include "accounts/accountrows.h"

class IComputerAccounts {
 public:
  virtual ~IComputerAccounts() = default;
  // The accounts people log on with (normal, enabled accounts); false when
  // the system gave no list.
  virtual bool List(std::vector<ComputerAccount>* out) = 0;
};

// The system's accounts (NetUserEnum and friends).
class CRealAccounts : public IComputerAccounts {
 public:
  bool List(std::vector<ComputerAccount>* out) override;
};

// A fixed list, or a failure, for the tests.
class CSimAccounts : public IComputerAccounts {
 public:
  bool List(std::vector<ComputerAccount>* out) override {
    if (fail) return false;
    *out = accounts;
    return true;
  }
  std::vector<ComputerAccount> accounts;
  bool fail = false;
};

// The accounts the window lists: the real ones unless a test set others.
IComputerAccounts& GetComputerAccounts();
// Answers the previous one; null puts the real one back.
IComputerAccounts* SetComputerAccounts(IComputerAccounts* accounts);
