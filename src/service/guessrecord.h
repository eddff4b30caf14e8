// The record of wrong password entries the service keeps for its "grant"
// request (grantdesk.h), as plain data: the waits that grow after them, by
// the system's clock so that they hold across restarts. Pure.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace mgsvc {

// The count of wrong entries in a row and the first instant (UTC
// milliseconds) at which the next may be checked.
struct GuessRecord {
  int wrong = 0;
  int64_t notBeforeMs = 0;
};

// Milliseconds still to wait at now. A wait that reaches further than the
// longest one (the clock was set back) is cut to the longest from now.
uint64_t GuessWaitLeft(GuessRecord* record, int64_t nowMs);
// A wrong entry at now: the wait after it starts (guessdelay.h's lengths).
void NoteWrongGuess(GuessRecord* record, int64_t nowMs);
// "wrong,notBeforeMs" and back; false for anything else.
std::string FormatGuessRecord(const GuessRecord& record);
bool ParseGuessRecord(const char* text, size_t n, GuessRecord* record);

}  // namespace mgsvc
