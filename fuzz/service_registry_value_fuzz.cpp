// Registry values as the service reads them back, over any type and bytes:
// a text decoded is UTF-8 that encodes and decodes to itself.
#include <cstdint>
#include <string>

#include "service/registryvalue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t type = data[0] % 6;
  const mgsvc::PolicyData d = mgsvc::DecodeRegistryValue(type, data + 1, size - 1);
  if (d.kind == mgsvc::PolicyData::kText) {
    std::string bytes;
    if (d.text.find('\0') != std::string::npos) __builtin_trap();
    if (!d.text.empty() && !mgsvc::EncodeRegistryText(d.text, &bytes)) __builtin_trap();
    if (!d.text.empty() &&
        mgsvc::DecodeRegistryValue(mgsvc::kRegText, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) != d)
      __builtin_trap();
  }
  std::string out;
  mgsvc::EncodeRegistryText(std::string(reinterpret_cast<const char*>(data), size), &out);
  return 0;
}
