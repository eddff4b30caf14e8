// The list image reader over any bytes: refused or read, nothing reads
// past them. The checksum and the size it says are made right for each
// input first (a forger could do the same), so that every part behind it is checked by the code
// that reads it: the tables, their probes, the records, the model's
// numbers, and the name analysis over them.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filter/engine.h"
#include "filter/filterlists.h"
#include "filter/listimage.h"
#include "filter/nameanalysis.h"
#include "filter/textnorm.h"

namespace {

// The input in an allocation of its own size, so that a read past its end
// is caught.
class ExactBytes : public qv::ImageBytes {
 public:
  ExactBytes(const uint8_t* p, size_t n) : bytes_(p, p + n) {}
  const uint8_t* data() const override { return bytes_.data(); }
  size_t size() const override { return bytes_.size(); }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

const char* const kNames[] = {"listed.example", "www.porn-tube.example", "a.b.c.d.e.f.example", "sex.co.uk",
                              "123abc.tubehost.example", "x", "essex.ac.uk"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string why;
  {
    ExactBytes raw(data, size);
    qv::ListImage asIs;
    asIs.Open(raw.data(), raw.size(), &why);
  }
  auto bytes = std::make_shared<ExactBytes>(data, size);
  if (size >= qv::kImageHeaderSize) {
    // The size it says made right too, so that a cut input reaches the
    // checks of its sections.
    const uint64_t total = size;
    memcpy(&bytes->bytes()[16], &total, 8);
    const uint64_t sum = qv::ImageChecksum(bytes->data(), size);
    memcpy(&bytes->bytes()[qv::kImageChecksumAt], &sum, 8);
  }
  qv::FilterLists lists;
  if (!lists.UseImage(bytes, &why)) {
    if (why.empty()) __builtin_trap();
    return 0;
  }
  lists.Finish();
  // Names of every kind, and one made of the input's last bytes.
  std::vector<std::string> names(std::begin(kNames), std::end(kNames));
  std::string tail;
  for (size_t i = size > 40 ? size - 40 : 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    tail += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ? c : 'a' + (data[i] % 26);
  }
  names.push_back(tail);
  for (const std::string& n : names) {
    qv::HostName h;
    h.assign(n.data(), n.size());
    lists.HostBitsPadded(h.c_str(), h.size());
    const qv::HostFacts facts = lists.HostFactsPadded(h.c_str(), h.size(), true);
    qv::NameWords words;
    lists.AnalysePadded(h.c_str(), h.size(), &words);
    if (words.score != facts.score || words.count > qv::NameWords::kMaxTokens ||
        words.featureCount > qv::NameWords::kMaxFeatures)
      __builtin_trap();
    char text[48];
    const size_t len = qv::ExplainName(words, h.c_str(), h.size(), text, sizeof text);
    if (len >= sizeof text || text[len] != '\0') __builtin_trap();
  }
  return 0;
}
