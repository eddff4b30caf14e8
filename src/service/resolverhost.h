// The resolver the service runs: the filtering resolver on its own thread.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "service/iresolverhost.h"

namespace mgsvc {

std::unique_ptr<IResolverHost> MakeResolverHost();

// The upstreams less any that is one of our own listen addresses: a
// lookup sent there would come back to us without end.
std::vector<std::string> UpstreamsBesides(const std::vector<std::string>& upstreams,
                                          const std::vector<std::string>& listen);

}  // namespace mgsvc
