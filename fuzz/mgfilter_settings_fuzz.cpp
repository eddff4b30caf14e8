// mgfilter's reading of a settings file: stored or plain, told apart by its bytes.
#include <cstdint>
#include <string>

#include "mgfilter/settingsload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string text, error;
  if (mgfilter::SettingsFromBytes(bytes, &text, &error)) {
    // Plain text comes back with every line ended by CR LF.
    if (text.find('\0') != std::string::npos) __builtin_trap();
  } else if (error.empty()) {
    __builtin_trap();
  }
  return 0;
}
