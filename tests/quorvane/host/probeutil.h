// The test probe run as a program of its own, and the block log it leaves.
#pragma once
#include <string>
#include <vector>

namespace qvtest {

// Runs the probe program exe against the server's port with the library of
// the tests' folder; its exit code (ProbeExit), or -1 when it could not run.
int RunProbe(const std::wstring& exe, unsigned short port);
// Today's block log file.
std::wstring TodaysLog();
// A file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::wstring& path);
// The lines of today's block log that hold part (the UTF-8 file's mark
// taken off the first).
std::vector<std::string> LoggedLinesWith(const std::string& part);

}  // namespace qvtest
