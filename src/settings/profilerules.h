// One profile's rules read back from a settings text, as the pages show
// them: the reading side of the full save's text.
#pragma once
#include "settings/savetext.h"

// Profile n's rules (1 to 8) of a plain settings text, read as the
// accessors read an older file's keys. A key the profile lacks reads as
// off, 0 or empty.
ProfileRules ReadProfileRules(const char* text, int n);
