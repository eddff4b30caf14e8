#include "service/resolverhost.h"

namespace mgsvc {

std::unique_ptr<IResolverHost> MakeResolverHost() { return std::unique_ptr<IResolverHost>(new CNoResolver); }

}  // namespace mgsvc
