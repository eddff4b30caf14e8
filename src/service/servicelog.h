// Lines for the parent or a technician: the Application event log under
// the service's name, and the last one about the resolver kept in the
// service's key ("Resolver"), where a test or a support call can read it.
#pragma once
#include <string>

namespace mgsvc {

void LogEvent(bool error, const std::string& line);
// Logs line and keeps it as the resolver's state.
void LogResolverState(bool error, const std::string& line);

}  // namespace mgsvc
