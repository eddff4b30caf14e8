// The quick controls' grants in the settings files: read from the main file
// and written back into both, with every other line as it stood, so that a
// pause or extra time reaches the filter as a save does and leaves the
// parent's unsaved page edits alone.
#pragma once
#include <string>

#include "accounts/quickgrant.h"

enum class GrantWrite { kWritten, kUnreadable, kTooLong, kNotWritten, kPartlyWritten };

// Now, in whole minutes since 1970 UTC.
UtcMinutes UtcMinutesNow();

// The zone the grants' days are reckoned in: the one the settings were
// saved under, else the computer's own.
ZoneRule GrantZoneOf(const char* text);

// The grants in force of the stored settings (main file, else the backup),
// and the zone of their days; false when neither file can be read.
bool ReadStoredGrants(AccountGrants* grants, ZoneRule* zone, UtcMinutes now);

// Applies the grant to the stored text and writes the main file, then the
// backup.
GrantWrite StoreQuickGrant(const QuickGrant& grant, UtcMinutes now);

// What the parent is told when a grant was not written; "" for kWritten.
std::wstring GrantWriteFailureText(GrantWrite result);
