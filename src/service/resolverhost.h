// The resolver the service runs: the filtering resolver where this build
// has one, else none (the interfaces then keep their own servers).
#pragma once
#include <memory>

#include "service/iresolverhost.h"

namespace mgsvc {

std::unique_ptr<IResolverHost> MakeResolverHost();

}  // namespace mgsvc
