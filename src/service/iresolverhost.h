// The resolver the service hosts, behind a small seam: the service hands it
// what it judges by (the settings text, the lists, the account at the
// screen) and where to send what it does not answer itself.
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace qv {
class ImageBytes;
}

namespace mgsvc {

struct ResolverInputs {
  std::string settings;  // the settings text in UTF-8; empty: no rule holds
  std::shared_ptr<const qv::ImageBytes> listImage;  // lists.img of the program folder, may be null
  std::string listDirectory;                        // the program folder's lists, UTF-8
  std::string userSid;    // the account signed in at the screen; empty: nobody (the default profile)
  std::vector<std::string> upstreams;  // "192.0.2.53:53", "[2001:db8::53]:53"
};

class IResolverHost {
 public:
  virtual ~IResolverHost() = default;
  // Listens on each "address:port" ("127.0.0.1:53", "[::1]:53"). False when
  // it cannot: the computer's lookups are then left where they were.
  virtual bool Start(const std::vector<std::string>& listen) = 0;
  // Takes new inputs; lookups asked from now on are judged by them.
  virtual void Update(const ResolverInputs& inputs) = 0;
  // Whether it answers lookups now.
  virtual bool Listening() const = 0;
  virtual void Stop() = 0;
};

}  // namespace mgsvc
