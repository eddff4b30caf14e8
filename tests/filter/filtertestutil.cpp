/*
 * Builds test inputs for the filter engine: settings text ahead of the defaults, a small list
 * image, fake Windows path expansion, addresses and contexts. It also makes raw DNS queries and
 * TLS ClientHello records byte by byte. LoadEngine and DecideBytes tie these together: they load
 * an engine with built-in lists and the test environment, then ask it for a verdict on bytes sent
 * at a fixed time.
 */
#include "filtertestutil.h"

#include <cctype>
#include <cstring>

#include "filter/imagewriter.h"

#include "settings/settingstext.h"

namespace qvtest {

const char kBrowser[] = "C:\\Program Files\\Browser\\browser.exe";

std::string Settings(std::initializer_list<std::string> lines) {
  std::string t;
  // Each line gets CR LF and goes ahead of the default text, so the lookup that takes the first
  // occurrence finds the given lines first.
  for (const std::string& l : lines) t += l + "\r\n";
  return t + BuildDefaultSettingsText();
}

std::string SmallImage() {
  qv::ImageWriter w;
  w.AddDomain("listed.example", qv::kListAdult);
  w.AddDomain("ads.example", qv::kListPopup);
  w.AddDomain("tubehost.example", qv::kListPlatform);
  w.AddDomain("porntube.example", qv::kListOrdinary);
  const struct {
    const char* word;
    int weight, cost;
  } words[] = {{"porn", 600, 500}, {"tube", 300, 600}, {"sex", 450, 500},      {"rapist", 500, 900},
               {"the", -50, 400},  {"therapist", 0, 1000}, {"essex", -100, 900}, {"experts", -20, 800},
               {"exchange", -20, 800}, {"expert", 0, 800}, {"change", 0, 800}};
  for (const auto& x : words) w.AddWord(x.word, x.weight, x.cost);
  // The model is zero-initialized, so any field not set below stays 0.
  qv::ImageModel m = {};
  m.bias = -100;
  m.limitHigh = 200;
  m.limitMedium = 400;
  m.unknownCost = 1500;
  m.numberCost = 800;
  w.SetModel(m);
  return w.Finish(0x5EED);
}

void Reseal(std::string* image) {
  const uint64_t sum = qv::ImageChecksum(reinterpret_cast<const uint8_t*>(image->data()), image->size());
  // The checksum of the whole image is copied as 8 raw bytes, in host byte order, to
  // kImageChecksumAt.
  memcpy(&(*image)[qv::kImageChecksumAt], &sum, 8);
}

std::string Lower(std::string s) {
  // The cast to unsigned char keeps negative chars out of tolower, which takes only unsigned char
  // values or EOF.
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Expand(const std::string& text) {
  static const std::pair<const char*, const char*> kVars[] = {
      {"%programfiles%", "C:\\Program Files (x86)"},
      {"%programw6432%", "C:\\Program Files"},
      {"%commonprogramfiles%", "C:\\Program Files (x86)\\Common Files"},
      {"%commonprogramw6432%", "C:\\Program Files\\Common Files"},
      {"%systemroot%", "C:\\Windows"},
      {"%appdata%", "C:\\Users\\kid\\AppData\\Roaming"},
  };
  std::string out;
  size_t i = 0;
  // At each '%', the text up to the next '%' is lowercased and looked up with both signs, so
  // %AppData% matches. With no match, only the '%' is copied and the scan moves one char on. For
  // example, "%x%%appdata%" tries "%x%", then "%%", and then matches "%appdata%".
  while (i < text.size()) {
    bool done = false;
    if (text[i] == '%') {
      const size_t close = text.find('%', i + 1);
      if (close != std::string::npos) {
        const std::string var = Lower(text.substr(i, close - i + 1));
        for (const auto& v : kVars)
          if (var == v.first) {
            out += v.second;
            i = close + 1;
            done = true;
            break;
          }
      }
    }
    if (!done) out += text[i++];
  }
  return out;
}

std::string LongPath(const std::string& path) {
  // The comparison ignores case, and a match returns a fixed long form.
  if (Lower(path) == "c:\\progra~1\\tencent\\qq\\bin\\qq.exe") return "C:\\Program Files\\Tencent\\QQ\\Bin\\QQ.exe";
  if (Lower(path) == "c:\\progra~2\\game\\game.exe") return "C:\\Program Files (x86)\\Game\\game.exe";
  return path;
}

qv::Environment TestEnvironment() {
  qv::Environment env;
  env.expand = Expand;
  env.longPath = LongPath;
  env.windowsDirectory = "C:\\Windows";
  env.controlProgram = "C:\\Program Files\\Halvenor\\Mossgrave.exe";
  return env;
}

void LoadEngine(qv::Engine* engine, const std::string& settings) {
  // The lists are set before Load reads the settings.
  engine->SetLists(qv::FilterLists::Builtin());
  engine->Load(settings.c_str(), TestEnvironment());
}

qv::Address V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
  qv::Address addr;
  addr.family = 4;
  addr.bytes[0] = a, addr.bytes[1] = b, addr.bytes[2] = c, addr.bytes[3] = d;
  addr.port = port;
  return addr;
}

qv::Address V6(std::initializer_list<uint8_t> bytes, uint16_t port) {
  qv::Address addr;
  addr.family = 6;
  size_t i = 0;
  // Bytes past the sixteenth are ignored.
  for (uint8_t b : bytes)
    if (i < 16) addr.bytes[i++] = b;
  addr.port = port;
  return addr;
}

qv::Context At(int weekday, int hour, int minute, int second, const char* program) {
  qv::Context c;
  // A null program means the browser path.
  c.programPath = program ? program : kBrowser;
  c.now.weekday = weekday;
  c.now.hour = hour, c.now.minute = minute, c.now.second = second;
  c.now.year = 2026, c.now.month = 12, c.now.day = 7 + weekday;
  c.protocol = qv::Protocol::kTcp;
  c.remote = V4(93, 184, 216, 34, 443);
  return c;
}

std::vector<uint8_t> DnsQuery(const std::string& name, bool overTcp, uint16_t type) {
  // The header has id 0x1234, flags 0x01 0x00 (recursion desired), and a question count of 1 with
  // the other counts 0.
  std::vector<uint8_t> m = {0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
  size_t start = 0;
  // The loop runs while start <= size, so every part gets a label. For "a.b" it writes 1 'a' 1
  // 'b', and the zero byte below ends the name. An empty name gives a zero-length label as well as
  // that zero byte.
  while (start <= name.size()) {
    size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    m.push_back(static_cast<uint8_t>(dot - start));
    m.insert(m.end(), name.begin() + static_cast<long>(start), name.begin() + static_cast<long>(dot));
    start = dot + 1;
  }
  m.push_back(0);
  m.insert(m.end(), {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type & 0xFF), 0, 1});  // class IN
  if (overTcp) {
    const size_t n = m.size();
    // The TCP form puts in front a 2-byte big-endian length of the message that follows.
    m.insert(m.begin(), {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n & 0xFF)});
  }
  return m;
}

std::vector<uint8_t> TlsHello(const std::string& serverName) {
  auto u16 = [](std::vector<uint8_t>& v, size_t x) {
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x & 0xFF));
  };
  std::vector<uint8_t> ext;
  // A supported-groups extension first, so the name is not the first one.
  u16(ext, 10);
  u16(ext, 4);
  u16(ext, 2);
  u16(ext, 29);
  if (!serverName.empty()) {
    u16(ext, 0);
    // The server-name extension is type 0. Its length is n + 5: a 2-byte list length, a 1-byte
    // name type, a 2-byte name length and the name. The list length is n + 3. For a 9-byte name
    // that gives 14, then 12, 0, 9.
    u16(ext, serverName.size() + 5);
    u16(ext, serverName.size() + 3);
    ext.push_back(0);
    u16(ext, serverName.size());
    ext.insert(ext.end(), serverName.begin(), serverName.end());
  }
  // Version 3,3, 32 random bytes, and a 32-byte session id after its length. Then a 4-byte list of
  // two cipher suites, one compression method (0), and the extensions after their 2-byte length.
  std::vector<uint8_t> hello = {3, 3};
  hello.insert(hello.end(), 32, 0xAB);  // random
  hello.push_back(32);                  // session id
  hello.insert(hello.end(), 32, 0xCD);
  u16(hello, 4);
  hello.insert(hello.end(), {0x13, 0x01, 0x13, 0x02});
  hello.push_back(1);
  hello.push_back(0);
  u16(hello, ext.size());
  hello.insert(hello.end(), ext.begin(), ext.end());

  // The handshake header is type 1 with a 24-bit body length. The record header below is type 22,
  // version 3,1, with a 16-bit length.
  std::vector<uint8_t> hs = {1, static_cast<uint8_t>(hello.size() >> 16), static_cast<uint8_t>(hello.size() >> 8),
                             static_cast<uint8_t>(hello.size() & 0xFF)};
  hs.insert(hs.end(), hello.begin(), hello.end());
  std::vector<uint8_t> rec = {22, 3, 1};
  u16(rec, hs.size());
  rec.insert(rec.end(), hs.begin(), hs.end());
  return rec;
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

qv::Verdict DecideBytes(const qv::Engine& engine, const std::vector<uint8_t>& bytes, uint16_t port,
                        qv::Protocol protocol) {
  // The decision is taken at weekday 1, 12:00:00, from the browser; only protocol, port and data
  // change.
  qv::Context c = At(1, 12, 0, 0);
  c.protocol = protocol;
  c.remote.port = port;
  c.data = bytes.data();
  c.dataLength = bytes.size();
  return engine.Decide(c);
}

}  // namespace qvtest
