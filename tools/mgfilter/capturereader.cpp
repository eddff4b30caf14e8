#include "mgfilter/capturereader.h"

#include <pcap/pcap.h>

namespace mgfilter {

bool ReadCapture(const std::string& path, const PacketHandler& handler, std::string* error) {
  char message[PCAP_ERRBUF_SIZE] = {};
  pcap_t* capture = pcap_open_offline(path.c_str(), message);
  if (!capture) {
    *error = message[0] ? message : "cannot be read as a capture";
    return false;
  }
  // One link type for the whole file: libpcap refuses a pcapng file whose
  // interfaces differ in it.
  bool ok = true;
  for (;;) {
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    const int got = pcap_next_ex(capture, &header, &data);
    if (got == 1) {
      handler(pcap_datalink(capture), data, header->caplen);
    } else if (got == PCAP_ERROR_BREAK) {
      break;  // the end of the file
    } else {
      *error = pcap_geterr(capture);
      if (error->empty()) *error = "damaged";
      ok = false;
      break;
    }
  }
  pcap_close(capture);
  return ok;
}

}  // namespace mgfilter
