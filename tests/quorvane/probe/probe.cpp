// A program with version information of its own (probe.rc), for the tests
// of the rules that know a program by what it is: they copy it under other
// names into other folders and run it there. It opens one connection
// through the layered provider to the port given and answers by its exit
// code. The library and the test base provider come from QV_LIBRARY_DIR.
#include <cstdlib>

#include "traffic.h"

int main(int argc, char** argv) {
  if (argc < 2) return qvtest::kProbeUsage;
  const int port = atoi(argv[1]);
  if (port <= 0 || port > 65535) return qvtest::kProbeUsage;
  qvtest::Client client;
  if (client.get() == INVALID_SOCKET) return qvtest::kProbeNoSocket;
  const int err = client.Connect(static_cast<unsigned short>(port));
  if (err == 0) return qvtest::kProbeConnected;
  return err == WSAECONNREFUSED ? qvtest::kProbeRefused : qvtest::kProbeOtherError;
}
