// The service's record of wrong password entries, as read back from its
// key: any value either is refused or reads as a count and an instant that
// write back to the same text, and no wait drawn from it is past the longest.
#include <cstdint>
#include <string>

#include "service/guessrecord.h"
#include "settings/guessdelay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mgsvc::GuessRecord r;
  if (!mgsvc::ParseGuessRecord(reinterpret_cast<const char*>(data), size, &r)) return 0;
  if (r.wrong < 0 || r.wrong > 1000 || r.notBeforeMs < 0) __builtin_trap();
  mgsvc::GuessRecord back;
  const std::string text = mgsvc::FormatGuessRecord(r);
  if (!mgsvc::ParseGuessRecord(text.data(), text.size(), &back) || back.wrong != r.wrong ||
      back.notBeforeMs != r.notBeforeMs)
    __builtin_trap();
  if (mgsvc::GuessWaitLeft(&r, 1000) > kLongestWaitMs) __builtin_trap();
  mgsvc::NoteWrongGuess(&r, 1000);
  return 0;
}
