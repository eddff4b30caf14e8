// mgfilter: the filter's decisions over captured traffic and lists of host
// names, through the same pure code as the filter library.
#include <cstdio>
#include <exception>
#include <string>

#include "mgfilter/commandline.h"
#include "mgfilter/commands.h"

int main(int argc, char** argv) {
  try {
    mgfilter::Options options;
    std::string error;
    if (!mgfilter::ParseCommandLine(argc, argv, &options, &error)) {
      fprintf(stderr, "mgfilter: %s\n\n%s", error.c_str(), mgfilter::kShortUsage);
      return 2;
    }
    switch (options.command) {
      case mgfilter::Command::kHelp:
        fputs(mgfilter::kUsage, stdout);
        return 0;
      case mgfilter::Command::kReplay:
        return mgfilter::RunReplay(options, stdout, stderr);
      case mgfilter::Command::kNames:
        return mgfilter::RunNames(options, stdin, stdout, stderr);
      case mgfilter::Command::kServe:
        return mgfilter::RunServe(options, stderr);
      case mgfilter::Command::kRpz:
        return mgfilter::RunRpz(options, stdout, stderr);
    }
  } catch (const std::exception& e) {
    fprintf(stderr, "mgfilter: %s\n", e.what());
  }
  return 1;
}
