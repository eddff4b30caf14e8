/*
 * Holds the wrong-entry record's arithmetic, which keeps no state of its own: reading and capping
 * the wait, counting a wrong entry, and converting the record to and from "wrong,notBeforeMs"
 * text.
 */
#include "service/guessrecord.h"

#include <cstring>

#include "settings/guessdelay.h"

namespace mgsvc {

uint64_t GuessWaitLeft(GuessRecord* r, int64_t nowMs) {
  // If the clock went back and notBeforeMs now lies two longest waits ahead, it is pulled in to
  // now plus one longest wait. The record is changed in place.
  if (r->notBeforeMs - nowMs > static_cast<int64_t>(kLongestWaitMs)) r->notBeforeMs = nowMs + kLongestWaitMs;
  return r->notBeforeMs > nowMs ? static_cast<uint64_t>(r->notBeforeMs - nowMs) : 0;
}

void NoteWrongGuess(GuessRecord* r, int64_t nowMs) {
  // The count stops at 1000, the largest value ParseGuessRecord accepts.
  if (r->wrong < 1000) ++r->wrong;
  r->notBeforeMs = nowMs + WaitAfterWrongEntries(r->wrong);
}

std::string FormatGuessRecord(const GuessRecord& r) {
  return std::to_string(r.wrong) + "," + std::to_string(r.notBeforeMs);
}

bool ParseGuessRecord(const char* text, size_t n, GuessRecord* out) {
  if (!text) return false;
  const char* comma = static_cast<const char*>(memchr(text, ',', n));
  // At most 4 digits of count and 18 of milliseconds: no overflow.
  if (!comma || comma == text || comma - text > 4) return false;
  const size_t tail = n - static_cast<size_t>(comma - text) - 1;
  if (tail == 0 || tail > 18) return false;
  GuessRecord r;
  for (const char* c = text; c < comma; ++c) {
    if (*c < '0' || *c > '9') return false;
    r.wrong = r.wrong * 10 + (*c - '0');
  }
  for (const char* c = comma + 1; c < text + n; ++c) {
    if (*c < '0' || *c > '9') return false;
    r.notBeforeMs = r.notBeforeMs * 10 + (*c - '0');
  }
  if (r.wrong > 1000) return false;
  *out = r;
  return true;
}

}  // namespace mgsvc
