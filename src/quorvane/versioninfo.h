// Program files' version information, read with the platform's version
// library once per file (by path, size and write time), for the engine's
// rules that know a program by what it is rather than what it is called.
#pragma once
#include <string>

#include "filter/programidentity.h"

namespace quorvane {

// The engine's IdentifyFn. False when the file has no version information
// or anything fails: the rules by name and path hold then. Never throws.
bool ReadProgramIdentity(const std::string& path, qv::ProgramIdentity* out);

}  // namespace quorvane
