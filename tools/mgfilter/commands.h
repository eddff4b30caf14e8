// The commands. Each writes its lines to out and what went wrong to
// err (one line per fault, naming the file), and answers the exit status.
#pragma once
#include <cstdio>

#include "mgfilter/commandline.h"

namespace mgfilter {

int RunReplay(const Options& options, FILE* out, FILE* err);
int RunNames(const Options& options, FILE* in, FILE* out, FILE* err);
// Serves until SIGINT or SIGTERM; 0 then, 1 when it cannot start.
int RunServe(const Options& options, FILE* err);
int RunRpz(const Options& options, FILE* out, FILE* err);

}  // namespace mgfilter
