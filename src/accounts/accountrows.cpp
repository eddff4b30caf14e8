/*
 * Builds the accounts page's rows. The computer's accounts come first, then the SIDs that only the
 * settings name. Each SID appears once.
 */
#include "accounts/accountrows.h"

#include <algorithm>

#include "settings/profilebook.h"

std::vector<AccountRow> BuildAccountRows(const std::vector<ComputerAccount>& accounts, const CProfileBook& book) {
  std::vector<AccountRow> rows;
  // A SID already in rows is skipped, so the first listing of it wins, and a computer account
  // hides the settings line for the same SID.
  auto known = [&rows](const std::string& sid) {
    return std::any_of(rows.begin(), rows.end(), [&](const AccountRow& r) { return r.sid == sid; });
  };
  for (const ComputerAccount& a : accounts) {
    // An entry whose SID text fails IsSidText gets no row.
    if (!IsSidText(a.sid) || known(a.sid)) continue;
    AccountRow r;
    r.logonName = a.logonName;
    r.fullName = a.fullName;
    r.sid = a.sid;
    r.administrator = a.administrator;
    r.assigned = book.IsAssigned(a.sid);
    r.profile = book.ProfileOf(a.sid);
    rows.push_back(std::move(r));
  }
  for (const AccountAssignment& line : book.Accounts()) {
    if (known(line.sid)) continue;
    AccountRow r;
    // An account not on this computer shows its SID as its name, widened character by character.
    r.logonName.assign(line.sid.begin(), line.sid.end());
    r.sid = line.sid;
    r.onComputer = false;
    r.assigned = true;
    r.profile = book.ProfileOf(line.sid);
    rows.push_back(std::move(r));
  }
  return rows;
}
