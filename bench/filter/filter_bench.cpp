// One decision with 1,000 listed programs and 100,000 banned domains (or,
// given a list image, the product's lists and name analysis from it; or,
// with --million, an image of 1,000,000 banned domains), against a bare
// lookup of one string in an unordered_set of as many,
// measured in alternating rounds of the same run: for one host asked again
// and again (as a program's connections to one site and the name's DNS
// query before them are), and for hosts that are each new to the cache.
// Then a browser's QUIC first flight taken to its ClientHello and server
// name, against the bare decryption of the same packets.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "../benchhello.h"
#include "../benchtime.h"
#include "filter/crypto.h"
#include "filter/engine.h"
#include "filter/filterlists.h"
#include "filter/imagewriter.h"
#include "filter/protocols.h"
#include "filter/quicconversation.h"
#include "filter/quicinitial.h"
#include "quicbuilder.h"

namespace {
using Clock = std::chrono::steady_clock;
// Turns a duration into nanoseconds per iteration: 4 ms over n = 200,000 iterations gives 20 ns.
double Ns(Clock::duration d, int n) { return std::chrono::duration<double, std::nano>(d).count() / n; }

// The bare work of opening one Initial whose packet number offset is known:
// unmask the header, GCM-open, nothing else.
bool BareOpen(const qv::InitialKeys& k, const std::vector<uint8_t>& d, size_t pnOffset, uint8_t* out) {
  // Header protection takes its 16-byte sample four bytes past the packet number offset, so the
  // first packet-number byte is always treated as if four were present.
  uint8_t mask[16], header[64], nonce[12];
  if (qv::Aes128EncryptBlock(k.hp, d.data() + pnOffset + 4, mask) != qv::CryptoResult::kOk) return false;
  memcpy(header, d.data(), pnOffset + 4);
  // A long header has only its low four bits masked; the packet-number length can be read only
  // after this.
  header[0] ^= mask[0] & 0x0f;
  // The low two bits give the packet-number length minus one: bits 01 mean two bytes.
  const size_t pnLength = (header[0] & 3) + 1u;
  uint64_t pn = 0;
  // Each packet-number byte is unmasked in the header copy as it is read, so the copy becomes the
  // clear header that GCM checks as associated data; the number builds big-endian.
  for (size_t i = 0; i < pnLength; ++i) pn = (pn << 8) | (header[pnOffset + i] ^= mask[1 + i]);
  memcpy(nonce, k.iv, 12);
  // The nonce is the IV with the packet number XORed into its last eight bytes, right-aligned:
  // packet number 1 flips only the final byte.
  for (size_t i = 0; i < 8; ++i) nonce[11 - i] ^= static_cast<uint8_t>(pn >> (8 * i));
  // h is the clear header's length; n leaves out the 16-byte tag that ends the datagram.
  const size_t h = pnOffset + pnLength, n = d.size() - h - 16;
  return qv::Aes128GcmOpen(k.key, nonce, header, h, d.data() + h, n, d.data() + d.size() - 16, out) ==
         qv::CryptoResult::kOk;
}

// One GCM open through CNG with the key object made once, to weigh what
// making it per call costs.
struct CachedGcm {
  // Both handles are made in the constructor and released in the destructor, so each Open reuses
  // them.
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_KEY_HANDLE key = nullptr;
  // Opens the AES provider, sets GCM chaining and makes the 16-byte key once.
  explicit CachedGcm(const uint8_t* k) {
    BCryptOpenAlgorithmProvider(&alg, BCRYPT_AES_ALGORITHM, nullptr, 0);
    BCryptSetProperty(alg, BCRYPT_CHAINING_MODE, (PUCHAR)BCRYPT_CHAIN_MODE_GCM, sizeof(BCRYPT_CHAIN_MODE_GCM), 0);
    BCryptGenerateSymmetricKey(alg, &key, nullptr, 0, const_cast<PUCHAR>(k), 16, 0);
  }
  ~CachedGcm() {
    BCryptDestroyKey(key);
    BCryptCloseAlgorithmProvider(alg, 0);
  }
  // Decrypts n bytes with a 12-byte nonce and a 16-byte tag; a nonnegative status counts as
  // success.
  bool Open(const uint8_t* nonce, uint8_t* aad, size_t aadLength, const uint8_t* c, size_t n, const uint8_t* tag,
            uint8_t* out) {
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    info.pbNonce = const_cast<PUCHAR>(nonce), info.cbNonce = 12;
    info.pbAuthData = aad, info.cbAuthData = static_cast<ULONG>(aadLength);
    info.pbTag = const_cast<PUCHAR>(tag), info.cbTag = 16;
    ULONG done = 0;
    return BCryptDecrypt(key, const_cast<PUCHAR>(c), static_cast<ULONG>(n), &info, nullptr, 0, out,
                         static_cast<ULONG>(n), &done, 0) >= 0;
  }
};

// Times a full conversation against the bare work on the same two datagrams and returns 0, or 1
// when the crypto cannot open them.
int QuicBench() {
  const std::string name = "www.news-site.example";
  size_t nameOffset = 0;
  const qvtest::Octets hello = qvtest::LargeClientHello(name, 1900, 1000, &nameOffset);
  qvtest::Packet base;
  base.dcid = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  base.scid = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  const std::vector<qvtest::Octets> flight = qvtest::TwoDatagramFlight(base, hello, nameOffset + 6);
  // 1 first byte, 4 version, 1 + 8 DCID, 1 + 8 SCID, 1 empty token length, 2 Length: offset 26.
  const size_t pnOffset = 1 + 4 + 1 + 8 + 1 + 8 + 1 + 2;  // no token, a two-byte Length
  std::vector<uint8_t> out(1300);

  qv::InitialKeys keys;
  // Both packets must open before any timing; otherwise main returns 1 from here.
  if (qv::DeriveInitialKeys(qv::kQuicV1, base.dcid.data(), base.dcid.size(), &keys) != qv::CryptoResult::kOk ||
      !BareOpen(keys, flight[0], pnOffset, out.data()) || !BareOpen(keys, flight[1], pnOffset, out.data())) {
    printf("quic: no crypto here\n");
    return 1;
  }
  const int n = 200;
  std::vector<double> conversation, bare, derive, openPerCall, openCached;
  // Results go into a volatile sum so the timed calls cannot be dropped as unused.
  volatile int sink = 0;
  CachedGcm cached(keys.key);
  // Fifteen rounds, each running the five loops back to back; medians of the rounds are printed.
  for (int round = 0; round < 15; ++round) {
    double a = Now();
    for (int i = 0; i < n; ++i) {
      // A fresh conversation each time, so every pass takes both datagrams from nothing to a
      // parsed server name.
      qv::QuicConversation c;
      c.OnDatagram(flight[0].data(), flight[0].size());
      c.OnDatagram(flight[1].data(), flight[1].size());
      char host[qv::kMaxHostLength + 1];
      sink += static_cast<int>(qv::ParseClientHelloServerName(c.hello(), c.helloLength(), host));
    }
    double b = Now();
    // Keys are derived once for the pair of packets, matching what a conversation does per
    // connection.
    for (int i = 0; i < n; ++i) {
      qv::InitialKeys k;
      qv::DeriveInitialKeys(qv::kQuicV1, base.dcid.data(), base.dcid.size(), &k);
      sink += BareOpen(k, flight[0], pnOffset, out.data()) + BareOpen(k, flight[1], pnOffset, out.data());
    }
    double e = Now();
    for (int i = 0; i < n; ++i) {
      qv::InitialKeys k;
      sink += static_cast<int>(qv::DeriveInitialKeys(qv::kQuicV1, base.dcid.data(), base.dcid.size(), &k));
    }
    double f = Now();
    // Opens the first packet with a zero nonce and the masked header, so the tag check fails; the
    // cost of GCM itself is still paid.
    const uint8_t* d = flight[0].data();
    // Four packet-number bytes assumed; len is what lies between header and tag.
    const size_t h = pnOffset + 4, len = flight[0].size() - h - 16;
    uint8_t nonce[12] = {};
    for (int i = 0; i < n; ++i)
      sink += static_cast<int>(qv::Aes128GcmOpen(keys.key, nonce, d, h, d + h, len, d + h + len, out.data()));
    double g = Now();
    std::vector<uint8_t> aad(d, d + h);
    for (int i = 0; i < n; ++i) sink += cached.Open(nonce, aad.data(), h, d + h, len, d + h + len, out.data());
    double j = Now();
    // Seconds times 1e6 gives microseconds; the first two loops open two packets each, so 0.004 s
    // over 400 packets is 10 us a packet.
    conversation.push_back((b - a) * 1e6 / (2 * n));
    bare.push_back((e - b) * 1e6 / (2 * n));
    derive.push_back((f - e) * 1e6 / n);
    openPerCall.push_back((g - f) * 1e6 / n);
    openCached.push_back((j - g) * 1e6 / n);
  }
  const double c = Median(conversation), b = Median(bare);
  printf("quic: two 1,250-byte Initials to the ClientHello and its name, %.2f us a packet; bare unmask and "
         "GCM-open (keys derived once a pair) %.2f us a packet; ratio %.2f (%s the limit of 3)\n",
         c, b, c / b, c / b <= 3.0 ? "within" : "OVER");
  // Size minus offset minus 20 is the four packet-number bytes plus the tag removed, the same len
  // timed above.
  printf("quic: Initial keys from a DCID %.2f us; one GCM open of %zu bytes (tag failing) with its key made "
         "per call %.2f us, with a key made once %.2f us\n",
         Median(derive), flight[0].size() - pnOffset - 20, Median(openPerCall), Median(openCached));
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  const bool million = argc > 1 && strcmp(argv[1], "--million") == 0;
  // The same names feed the filter and the bare set, so both search populations of equal size.
  const uint64_t listed = million ? 1000000 : 100000;
  std::string domains;
  std::unordered_set<std::string> bare;
  qv::ImageWriter big;
  for (uint64_t i = 0; i < listed; ++i) {
    const std::string d = "banned" + std::to_string(i * 7919) + ".example";
    // With --million the names go into an image writer; otherwise they become newline-separated
    // text for AddDomains.
    if (million) big.AddDomain(d, qv::kListAdult);
    else domains += d + "\n";
    bare.insert(d);
  }
  // Enables the filters, then 1,000 name and path pairs; the program timed below is pair 500.
  std::string settings = "Enable program filter:1\r\nProgram filter type:1\r\nEnable adult filter:1\r\n"
                         "Adult filter degree:1\r\nWeb Video filter:1\r\nOpen Window filter:1\r\n";
  for (int i = 0; i < 1000; ++i)
    settings += "program name:P" + std::to_string(i) + "\r\nprogram path:C:\\Program Files\\Vendor" +
                std::to_string(i) + "\\app.exe\r\n";

  // buildMs covers list building, any image, and loading the engine.
  const auto t0 = Clock::now();
  auto lists = std::make_shared<qv::FilterLists>();
  lists->AddBuiltin();
  std::string image;
  // Any first argument other than --million is read as an image file of at most 256 << 20 bytes.
  const bool shipped = argc > 1 && !million && qv::ReadWholeFile(argv[1], 256u << 20, &image);
  if (million) {
    qv::ImageModel model = {};  // names alone: no word weighs anything
    // Unknown and number costs set, and both limits at 1,000,000.
    model.unknownCost = 1500, model.numberCost = 800, model.limitHigh = model.limitMedium = 1000000;
    big.SetModel(model);
    image = big.Finish(0);
  }
  std::string why;
  // A refused image ends the run with its reason and exit code 1.
  if ((shipped || million) && !lists->UseImage(std::make_shared<qv::OwnedImageBytes>(image), &why)) {
    printf("filter: %s: refused: %s\n", argv[1], why.c_str());
    return 1;
  }
  // Without an image, the 100,000 text names go in here.
  if (!shipped && !million) lists->AddDomains(domains.data(), domains.size(), qv::kListAdult);
  lists->Finish();
  qv::Engine engine;
  engine.SetLists(lists);
  qv::Environment env;
  env.windowsDirectory = "C:\\Windows";
  engine.Load(settings.c_str(), env);
  const double buildMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();

  const std::vector<uint8_t> hello = BenchHello("www.news-site.example");
  qv::Context c;
  const std::string program = "C:\\Program Files\\Vendor500\\app.exe";
  c.programPath = program.c_str();
  c.programPathLength = program.size();  // a caller that knows the length passes it
  // Copied before the time, remote address and data are set on c; it gets the data below and a
  // zero path length.
  qv::Context counted = c;                // and one that does not
  c.now.weekday = 1, c.now.hour = 12;
  c.remote.family = 4, c.remote.bytes[0] = 93, c.remote.port = 443;
  c.data = hello.data();
  c.dataLength = hello.size();
  counted.data = hello.data();
  counted.dataLength = hello.size();
  counted.programPathLength = 0;
  // Name 500 is in the bare set, so each bare lookup is a hit.
  const std::string key = "banned" + std::to_string(500 * 7919) + ".example";
  // More names than the cache of recent names keeps, of the same length.
  const int kNames = 4096;
  std::vector<std::vector<uint8_t>> hellos;
  for (int i = 0; i < kNames; ++i) hellos.push_back(BenchHello("www.news-" + std::to_string(1000 + i) + ".example"));
  std::vector<std::string> keys;
  // The largest index, 4095, gives (4095 * 24 + 7) = 98,287, below 100,000, so every key is in the
  // bare set even without --million.
  for (int i = 0; i < kNames; ++i) keys.push_back("banned" + std::to_string((i * 24 + 7) * 7919) + ".example");
  std::vector<qv::Context> fresh(kNames, c);
  for (int i = 0; i < kNames; ++i) fresh[i].data = hellos[i].data(), fresh[i].dataLength = hellos[i].size();

  // Each loop runs n calls; Ns divides its time by n.
  const int n = 200000;
  std::vector<double> decide, lookup, decideCounted, decideNew, lookupNew;
  volatile int sink = 0;
  for (int round = 0; round < 15; ++round) {
    auto a = Clock::now();
    for (int i = 0; i < n; ++i) sink += engine.Decide(c).block;
    auto b = Clock::now();
    for (int i = 0; i < n; ++i) sink += static_cast<int>(bare.count(key));
    auto e = Clock::now();
    for (int i = 0; i < n; ++i) sink += engine.Decide(counted).block;
    auto f = Clock::now();
    decide.push_back(Ns(b - a, n));
    lookup.push_back(Ns(e - b, n));
    decideCounted.push_back(Ns(f - e, n));
  }
  // Rounds of their own, so that these loops' cache misses do not touch
  // the figures above.
  for (int round = 0; round < 15; ++round) {
    auto f = Clock::now();
    // i % kNames cycles through 4,096 names, about 49 times over 200,000 calls.
    for (int i = 0; i < n; ++i) sink += engine.Decide(fresh[i % kNames]).block;
    auto g = Clock::now();
    for (int i = 0; i < n; ++i) sink += static_cast<int>(bare.count(keys[i % kNames]));
    auto h = Clock::now();
    decideNew.push_back(Ns(g - f, n));
    lookupNew.push_back(Ns(h - g, n));
  }
  std::sort(decide.begin(), decide.end());
  std::sort(lookup.begin(), lookup.end());
  std::sort(decideCounted.begin(), decideCounted.end());
  std::sort(decideNew.begin(), decideNew.end());
  std::sort(lookupNew.begin(), lookupNew.end());
  // With fifteen sorted rounds, index 7 is the median.
  const double d = decide[decide.size() / 2], l = lookup[lookup.size() / 2];
  if (million)
    printf("filter: an image of 1,000,000 domains (%zu bytes) and 1,000 programs made in %.1f ms\n", image.size(),
           buildMs);
  else if (shipped)
    printf("filter: the lists of the image (%zu names, name analysis at the high degree) and 1,000 programs made in "
           "%.1f ms\n", lists->domainCount(), buildMs);
  else
    printf("filter: lists of 100,000 domains and 1,000 programs built in %.1f ms\n", buildMs);
  // A shipped image is held to a ratio of 2.5; the text lists and the million-name image to 3.
  printf("filter: one decision %.1f ns, bare unordered_set lookup %.1f ns, ratio %.2f (%s the limit of %s)\n", d, l,
         d / l, d / l <= (shipped ? 2.5 : 3.0) ? "within" : "OVER", shipped ? "2.5" : "3");

  const double dc = decideCounted[decideCounted.size() / 2];
  printf("filter: with the program path's length not given, one decision %.1f ns, ratio %.2f\n", dc, dc / l);
  const double dn = decideNew[decideNew.size() / 2];
  const double ln = lookupNew[lookupNew.size() / 2];
  printf("filter: each host new to the cache (%d names in turn), one decision %.1f ns, ratio %.2f; "
         "against bare lookups of %d strings in turn (%.1f ns), ratio %.2f\n",
         kNames, dn, dn / l, kNames, ln, dn / ln);
  // The QUIC bench runs after the filter figures, except with --million.
  return million ? 0 : QuicBench();
}
