// A registry value's bytes as the policy and record code compares them:
// pure, over the bytes and their length as the registry hands them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "service/policyplan.h"

namespace mgsvc {

// The registry's type numbers this code meets.
constexpr uint32_t kRegNone = 0, kRegText = 1, kRegExpandText = 2, kRegBinary = 3, kRegNumber = 4;

// REG_SZ / REG_EXPAND_SZ (UTF-16LE, with or without its NULs; the text
// ends at the first NUL) as a UTF-8 text; REG_DWORD of exactly four bytes
// as a number; anything else, a text that is no UTF-16 among them, as
// kOther.
PolicyData DecodeRegistryValue(uint32_t type, const uint8_t* data, size_t n);

// UTF-8 as UTF-16LE bytes with the closing NUL, for writing; false when the
// text is no UTF-8.
bool EncodeRegistryText(const std::string& utf8, std::string* bytes);

}  // namespace mgsvc
