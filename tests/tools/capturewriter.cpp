/*
 * Builds test input from the inside out: TCP or UDP segments go into an IPv4 or IPv6 packet, each
 * packet into the frame of a link type, and the frames into a pcap file through libpcap or a
 * pcapng file written block by block. Header fields go out big-endian through U16 and U32, while
 * the pcapng blocks and the null link header use Le32 and Le16. TempFolder gives each test a fresh
 * folder that its destructor empties and removes. RunTool uses one of its own to feed the tool its
 * standard input and to collect its output and exit status.
 */
#include "capturewriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <pcap/pcap.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mgfilter/carried.h"
#include "mgfilter/packet.h"

namespace mgtest {

namespace {

// Each helper keeps only the low bits it writes; U16 and U32 are built on U8, so the order of
// calls is the byte order.
void U8(Bytes& v, uint32_t x) { v.push_back(static_cast<uint8_t>(x & 0xFF)); }
void U16(Bytes& v, uint32_t x) {
  U8(v, x >> 8);
  U8(v, x);
}
void U32(Bytes& v, uint32_t x) {
  U16(v, x >> 16);
  U16(v, x);
}
// Low byte first: 0x1A2B3C4D goes out as 4D 3C 2B 1A.
void Le32(Bytes& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) U8(v, x >> (8 * i));
}
void Le16(Bytes& v, uint32_t x) {
  U8(v, x);
  U8(v, x >> 8);
}
void Append(Bytes& v, const Bytes& more) { v.insert(v.end(), more.begin(), more.end()); }

}  // namespace

qv::Address V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
  qv::Address x;
  x.family = 4;
  x.bytes[0] = a, x.bytes[1] = b, x.bytes[2] = c, x.bytes[3] = d;
  x.port = port;
  return x;
}

// Writes only the first four bytes and the last one; the bytes between are not set here.
qv::Address V6(uint8_t last, uint16_t port) {
  qv::Address x;
  x.family = 6;
  x.bytes[0] = 0x20, x.bytes[1] = 0x01, x.bytes[2] = 0x0d, x.bytes[3] = 0xb8;
  x.bytes[15] = last;
  x.port = port;
  return x;
}

Bytes Tcp(const qv::Address& from, const qv::Address& to, uint32_t seq, uint32_t ack, uint8_t flags,
          const Bytes& payload) {
  Bytes t;
  U16(t, from.port);
  U16(t, to.port);
  U32(t, seq);
  U32(t, ack);
  // Data offset 5 in the top nibble means a 20-byte header with no options, so the payload follows
  // at once.
  U8(t, 5 << 4);
  U8(t, flags);
  // The window is at its largest; the urgent pointer after the checksum stays 0.
  U16(t, 65535);
  U16(t, 0);  // checksum: not checked
  U16(t, 0);
  Append(t, payload);
  return t;
}

Bytes Udp(const qv::Address& from, const qv::Address& to, const Bytes& payload) {
  Bytes u;
  U16(u, from.port);
  U16(u, to.port);
  // The UDP length counts its own 8-byte header: a 30-byte payload gives 38.
  U16(u, static_cast<uint32_t>(8 + payload.size()));
  U16(u, 0);
  Append(u, payload);
  return u;
}

Bytes Ip(const qv::Address& from, const qv::Address& to, uint8_t protocol, const Bytes& segment, const Bytes& options,
         uint8_t firstHeader) {
  Bytes p;
  if (from.family == 4) {
    // Options lengthen the header: with 4 option bytes it is 24 bytes and the header-length nibble
    // is 24 / 4 = 6, which holds only when options come in multiples of 4.
    const size_t header = 20 + options.size();
    U8(p, 0x40 | static_cast<uint32_t>(header / 4));
    U8(p, 0);
    // The total length counts header and segment: a 20-byte header and a 40-byte segment give 60.
    U16(p, static_cast<uint32_t>(header + segment.size()));
    U16(p, 1);
    U16(p, 0x4000);  // don't fragment
    U8(p, 64);
    U8(p, protocol);
    U16(p, 0);
    p.insert(p.end(), from.bytes, from.bytes + 4);
    p.insert(p.end(), to.bytes, to.bytes + 4);
    Append(p, options);
  } else {
    // Version 6 in the top nibble, with traffic class and flow label 0.
    U32(p, 0x60000000);
    // The payload length leaves out the fixed 40-byte header but counts the extension headers.
    U16(p, static_cast<uint32_t>(options.size() + segment.size()));
    // With extension headers present, this field names the first of them, and the protocol must be
    // given by the chain those headers carry.
    U8(p, options.empty() ? protocol : firstHeader);
    U8(p, 64);
    p.insert(p.end(), from.bytes, from.bytes + 16);
    p.insert(p.end(), to.bytes, to.bytes + 16);
    Append(p, options);
  }
  Append(p, segment);
  return p;
}

Bytes TcpPacket(const qv::Address& from, const qv::Address& to, uint32_t seq, uint32_t ack, uint8_t flags,
                const Bytes& payload) {
  return Ip(from, to, 6, Tcp(from, to, seq, ack, flags, payload));
}

Bytes UdpPacket(const qv::Address& from, const qv::Address& to, const Bytes& payload) {
  return Ip(from, to, 17, Udp(from, to, payload));
}

Bytes Frame(int linkType, const Bytes& ip, int vlanTags) {
  // The version nibble of the packet picks the EtherType and the loopback family; an empty packet
  // is treated as IPv4.
  const bool v6 = !ip.empty() && ip[0] >> 4 == 6;
  const uint32_t etherType = v6 ? 0x86DD : 0x0800;
  Bytes f;
  switch (linkType) {
    case mgfilter::kLinkEthernet:
      // Two fixed 6-byte MAC addresses, destination then source.
      for (int i = 0; i < 12; ++i) U8(f, 0x10 + i);
      // Each 802.1Q tag is 0x8100 followed by VLAN id 100, 101 and so on, all placed before the
      // real EtherType.
      for (int i = 0; i < vlanTags; ++i) {
        U16(f, 0x8100);
        U16(f, 100 + i);
      }
      U16(f, etherType);
      break;
    case mgfilter::kLinkLinuxSll:
      U16(f, 4);  // sent by us
      U16(f, 1);  // ARPHRD_ETHER
      U16(f, 6);
      // Six address bytes padded with zeros to the 8-byte address field.
      for (int i = 0; i < 8; ++i) U8(f, i < 6 ? 0x20 + i : 0);
      U16(f, etherType);
      break;
    case mgfilter::kLinkLinuxSll2:
      // SLL2 puts the protocol type first, then a reserved field, the interface index, the
      // hardware type, the packet type and the address length.
      U16(f, etherType);
      U16(f, 0);
      U32(f, 2);  // interface index
      U16(f, 1);
      U8(f, 4);
      U8(f, 6);
      for (int i = 0; i < 8; ++i) U8(f, i < 6 ? 0x20 + i : 0);
      break;
    case mgfilter::kLinkNull:
      Le32(f, v6 ? 30 : 2);  // the capturing host's order: little-endian here
      break;
    case mgfilter::kLinkLoop:
      // The loop link type writes the family in network order, unlike the null type above.
      U32(f, v6 ? 24 : 2);
      break;
    default:  // raw IP
      break;
  }
  Append(f, ip);
  return f;
}

Capture Wrap(int linkType, const std::vector<Bytes>& ipPackets) {
  Capture c;
  c.linkType = linkType;
  for (const Bytes& p : ipPackets) c.frames.push_back(Frame(linkType, p));
  return c;
}

bool WritePcap(const std::string& path, const Capture& c) {
  // The dead handle only supplies the link type and snapshot length that pcap_dump_open writes
  // into the file header.
  pcap_t* dead = pcap_open_dead(c.linkType, 262144);
  if (!dead) return false;
  pcap_dumper_t* dump = pcap_dump_open(dead, path.c_str());
  if (!dump) {
    pcap_close(dead);
    return false;
  }
  uint32_t second = 1767787200;  // 2026-01-07 12:00:00 UTC
  for (const Bytes& f : c.frames) {
    pcap_pkthdr h = {};
    // Each frame is stamped one second after the one before, so the record times are distinct and
    // rising.
    h.ts.tv_sec = second++;
    // Frames are written whole, so the captured and wire lengths are equal.
    h.caplen = h.len = static_cast<bpf_u_int32>(f.size());
    pcap_dump(reinterpret_cast<u_char*>(dump), &h, f.data());
  }
  pcap_dump_close(dump);
  pcap_close(dead);
  return true;
}

bool WritePcapng(const std::string& path, const Capture& c) {
  // A pcapng block is its type, its total length, the body padded to four bytes, and the total
  // length again; a 5-byte body pads to 8, giving a total of 20.
  auto block = [](Bytes& out, uint32_t type, const Bytes& body) {
    Bytes padded = body;
    while (padded.size() % 4) padded.push_back(0);
    const uint32_t total = static_cast<uint32_t>(12 + padded.size());
    Le32(out, type);
    Le32(out, total);
    Append(out, padded);
    Le32(out, total);
  };
  Bytes file, body;
  Le32(body, 0x1A2B3C4D);  // byte-order magic
  // Section header version 1.0.
  Le16(body, 1);
  Le16(body, 0);
  for (int i = 0; i < 8; ++i) U8(body, 0xFF);  // section length unknown
  block(file, 0x0A0D0D0A, body);
  body.clear();
  // Interface description: link type, a reserved 0 and the snapshot length; it becomes interface
  // 0, which each packet block names.
  Le16(body, static_cast<uint32_t>(c.linkType));
  Le16(body, 0);
  Le32(body, 262144);
  block(file, 1, body);
  uint64_t micros = 1767787200ull * 1000000;
  for (const Bytes& f : c.frames) {
    body.clear();
    // Enhanced packet block: interface 0, the microsecond timestamp as its high and low 32-bit
    // halves, then the captured and original lengths.
    Le32(body, 0);
    Le32(body, static_cast<uint32_t>(micros >> 32));
    Le32(body, static_cast<uint32_t>(micros));
    Le32(body, static_cast<uint32_t>(f.size()));
    Le32(body, static_cast<uint32_t>(f.size()));
    Append(body, f);
    // The block pads the packet to four bytes; the lengths above say where it ends.
    Bytes whole;
    block(whole, 6, body);
    Append(file, whole);
    // Packets are one millisecond apart.
    micros += 1000;
  }
  return WriteFile(path, std::string(file.begin(), file.end()));
}

Bytes TlsHello(const std::string& serverName) { return mgfilter::TlsClientHello(serverName); }

Bytes DnsQuery(const std::string& name, uint16_t id) {
  Bytes q;
  mgfilter::DnsQuery(name, id, &q);
  return q;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TempFolder::TempFolder() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/mgfilter-test-XXXXXX";
  // mkdtemp fills in the XXXXXX in place; if it fails, path_ stays empty, and the destructor then
  // does nothing.
  if (mkdtemp(&pattern[0])) path_ = pattern;
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  if (DIR* d = opendir(path_.c_str())) {
    // Only the folder's own entries are unlinked, so rmdir succeeds only when the folder holds no
    // subfolder.
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) unlink(file(e->d_name).c_str());
    closedir(d);
  }
  rmdir(path_.c_str());
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose is checked as well, since buffered bytes can fail to reach the file only when they are
  // flushed.
  return fclose(f) == 0 && ok;
}

namespace {
// A file that cannot be opened gives an empty string rather than an error.
std::string ReadAll(const std::string& path) {
  std::string out;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
  }
  return out;
}
}  // namespace

RunResult RunTool(const std::vector<std::string>& args, const std::string& input) {
  TempFolder folder;
  const std::string in = folder.file("in"), out = folder.file("out"), err = folder.file("err");
  RunResult r;
  // status stays -1 when the input cannot be written or the run cannot be started and waited for.
  if (!WriteFile(in, input)) return r;
  const pid_t child = fork();
  if (child == 0) {
    const int i = open(in.c_str(), O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard input, output and error become the three files; any failure exits with 127 before
    // the tool runs.
    if (i < 0 || o < 0 || e < 0 || dup2(i, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
    std::vector<char*> argv;
    // argv[0] is the tool's own path, followed by args and the terminating null.
    argv.push_back(const_cast<char*>(MGFILTER_PATH));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(MGFILTER_PATH, argv.data());
    // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  int status = 0;
  // Waiting for the child first ensures the output files are complete before they are read.
  if (child < 0 || waitpid(child, &status, 0) != child) return r;
  // A signal (a crash) shows as 128 + its number, as a shell reports it.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  return r;
}

}  // namespace mgtest
