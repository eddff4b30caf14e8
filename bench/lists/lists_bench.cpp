// What the lists cost a process, natively (`make bench`), with the list
// image `make lists` built:
//  - a process's first decision: mapping the image, making the lists and
//    the engine, and deciding, each in a fresh child process;
//  - the private memory the lists add (anonymous memory: the mapped image
//    is shared), against parsing the same names from text as before;
//  - one decision against one bare unordered_set<string> lookup, in
//    alternating rounds of one run: a host asked again (the cache of
//    recent names), a new host each time (the image's tables and the name
//    analysis), and the same with a synthetic image of 1,000,000 names.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "../benchhello.h"
#include "filter/engine.h"
#include "filter/filterlists.h"
#include "filter/imagewriter.h"
#include "filter/listimage.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

const char kSettings[] =
    "Enable adult filter:1\r\nAdult filter degree:1\r\nWeb Video filter:1\r\nOpen Window filter:1\r\n";

class MappedFile : public qv::ImageBytes {
 public:
  explicit MappedFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0) {
      void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
      if (p != MAP_FAILED) view_ = p, size_ = static_cast<size_t>(st.st_size);
    }
    if (fd >= 0) close(fd);
  }
  ~MappedFile() override {
    if (view_) munmap(view_, size_);
  }
  const uint8_t* data() const override { return static_cast<const uint8_t*>(view_); }
  size_t size() const override { return size_; }

 private:
  void* view_ = nullptr;
  size_t size_ = 0;
};

qv::Context Browser(const std::vector<uint8_t>& hello) {
  qv::Context c;
  static const std::string program = "C:\\Program Files\\Browser\\browser.exe";
  c.programPath = program.c_str();
  c.programPathLength = program.size();
  c.now.weekday = 3, c.now.hour = 12;
  c.remote.family = 4, c.remote.bytes[0] = 93, c.remote.port = 443;
  c.data = hello.data();
  c.dataLength = hello.size();
  return c;
}

// Anonymous memory of this process, in kB.
long AnonymousKb() {
  std::ifstream in("/proc/self/smaps_rollup");
  std::string key;
  long kb = 0;
  while (in >> key) {
    if (key == "Anonymous:") {
      in >> kb;
      return kb;
    }
    std::string rest;
    std::getline(in, rest);
  }
  return -1;
}

std::shared_ptr<qv::FilterLists> MakeLists(std::shared_ptr<const qv::ImageBytes> image) {
  auto lists = std::make_shared<qv::FilterLists>();
  lists->AddBuiltin();
  std::string why;
  if (image && !lists->UseImage(std::move(image), &why)) fprintf(stderr, "lists_bench: image refused: %s\n", why.c_str());
  lists->Finish();
  return lists;
}

// In a child: map, make the lists and the engine, decide once; the time
// and the anonymous memory added go back through the pipe.
struct ChildFigures {
  double firstMs = 0;
  long addedKb = 0;
};

ChildFigures InChild(const std::string& imagePath, const std::string& asText) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::vector<uint8_t> hello = BenchHello("www.news-site.example");
    const long before = AnonymousKb();
    const auto t0 = Clock::now();
    std::shared_ptr<qv::FilterLists> lists;
    if (asText.empty()) {
      lists = MakeLists(std::make_shared<MappedFile>(imagePath));
    } else {
      lists = std::make_shared<qv::FilterLists>();
      lists->AddBuiltin();
      lists->AddDomains(asText.data(), asText.size(), qv::kListAdult);
      lists->Finish();
    }
    qv::Engine engine;
    engine.SetLists(lists);
    engine.Load(kSettings, qv::Environment());
    volatile bool blocked = engine.Decide(Browser(hello)).block;
    (void)blocked;
    ChildFigures f;
    f.firstMs = Seconds(Clock::now() - t0) * 1e3;
    f.addedKb = AnonymousKb() - before;
    if (write(fds[1], &f, sizeof f) != sizeof f) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  ChildFigures f;
  if (read(fds[0], &f, sizeof f) != sizeof f) f = ChildFigures();
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return f;
}

// Decisions against bare lookups in alternating rounds: one host again and
// again, then a new host each time.
void Ratios(const char* what, const qv::Engine& engine, size_t listed) {
  std::unordered_set<std::string> bare;
  for (size_t i = 0; i < listed; ++i) bare.insert("banned" + std::to_string(i * 7919) + ".example");
  const std::string key = "banned" + std::to_string(500 * 7919) + ".example";
  const std::vector<uint8_t> hello = BenchHello("www.news-site.example");
  const qv::Context one = Browser(hello);
  const int kNames = 4096;
  std::vector<std::vector<uint8_t>> hellos;
  std::vector<qv::Context> fresh;
  std::vector<std::string> keys;
  for (int i = 0; i < kNames; ++i) {
    hellos.push_back(BenchHello("www.shop-" + std::to_string(1000 + i) + "-garden.example"));
    keys.push_back("banned" + std::to_string((i * 24 + 7) * 7919) + ".example");
  }
  for (int i = 0; i < kNames; ++i) fresh.push_back(Browser(hellos[i]));
  const int n = 200000;
  std::vector<double> decide, lookup, decideNew, lookupNew;
  volatile int sink = 0;
  for (int round = 0; round < 15; ++round) {
    auto a = Clock::now();
    for (int i = 0; i < n; ++i) sink += engine.Decide(one).block;
    auto b = Clock::now();
    for (int i = 0; i < n; ++i) sink += static_cast<int>(bare.count(key));
    auto c = Clock::now();
    decide.push_back(Seconds(b - a) * 1e9 / n);
    lookup.push_back(Seconds(c - b) * 1e9 / n);
  }
  for (int round = 0; round < 15; ++round) {
    // Each round's names new to the cache: the cache keeps 256.
    auto a = Clock::now();
    for (int i = 0; i < n / 10; ++i) sink += engine.Decide(fresh[i % kNames]).block;
    auto b = Clock::now();
    for (int i = 0; i < n / 10; ++i) sink += static_cast<int>(bare.count(keys[i % kNames]));
    auto c = Clock::now();
    decideNew.push_back(Seconds(b - a) * 1e9 / (n / 10));
    lookupNew.push_back(Seconds(c - b) * 1e9 / (n / 10));
  }
  const double d = Median(decide), l = Median(lookup), dn = Median(decideNew), ln = Median(lookupNew);
  printf("lists: %s: one decision %.1f ns, bare unordered_set lookup (%zu names) %.1f ns, ratio %.2f\n", what, d, listed,
         l, d / l);
  printf("lists: %s: a host new to the cache each time %.1f ns (the name analysis included), bare lookups of %d "
         "strings in turn %.1f ns, ratio %.2f\n",
         what, dn, kNames, ln, dn / ln);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: lists_bench IMAGE\n");
    return 2;
  }
  const std::string path = argv[1];
  auto image = std::make_shared<MappedFile>(path);
  qv::ListImage view;
  std::string why;
  if (!view.Open(image->data(), image->size(), &why)) {
    fprintf(stderr, "lists_bench: %s: refused: %s\n", path.c_str(), why.c_str());
    return 1;
  }
  const size_t names = view.domainCount();

  // Start-up, in fresh processes: the image is in the page cache, as on a
  // computer where other programs have it mapped.
  std::vector<double> first;
  std::vector<double> added;
  for (int i = 0; i < 21; ++i) {
    const ChildFigures f = InChild(path, std::string());
    first.push_back(f.firstMs);
    added.push_back(static_cast<double>(f.addedKb));
  }
  std::string text;
  for (size_t i = 0; i < names; ++i) text += "name" + std::to_string(i * 7919) + ".example-domain.com\n";
  std::vector<double> addedText;
  for (int i = 0; i < 5; ++i) addedText.push_back(static_cast<double>(InChild(path, text).addedKb));
  printf("lists: image %s, %zu bytes, %zu names\n", path.c_str(), image->size(), names);
  printf("lists: a process's first decision, the image mapped and checked and the lists and engine made: %.3f ms "
         "(median of 21 processes; %s the limit of 1 ms)\n",
         Median(first), Median(first) <= 1.0 ? "within" : "OVER");
  printf("lists: private memory the lists add: %.0f KB (%s the limit of 256 KB); the same number of names parsed "
         "from text: %.0f KB\n",
         Median(added), Median(added) <= 256 ? "within" : "OVER", Median(addedText));

  {
    // As before the image: 100,000 names parsed from text, keywords on names.
    std::string banned;
    for (size_t i = 0; i < 100000; ++i) banned += "banned" + std::to_string(i * 7919) + ".example\n";
    auto lists = std::make_shared<qv::FilterLists>();
    lists->AddBuiltin();
    lists->AddDomains(banned.data(), banned.size(), qv::kListAdult);
    lists->Finish();
    qv::Engine engine;
    engine.SetLists(lists);
    engine.Load(kSettings, qv::Environment());
    Ratios("100,000 names from text, no image", engine, 100000);
  }
  {
    qv::Engine engine;
    engine.SetLists(MakeLists(image));
    engine.Load(kSettings, qv::Environment());
    Ratios("the shipped image", engine, names < 100000 ? 100000 : names);
  }
  {
    const auto t0 = Clock::now();
    qv::ImageWriter big;
    for (uint64_t i = 0; i < 1000000; ++i) big.AddDomain("banned" + std::to_string(i * 7919) + ".example", qv::kListAdult);
    qv::ImageModel model = {};  // names alone: no word weighs anything
    model.unknownCost = 1500;
    model.numberCost = 800;
    model.limitHigh = model.limitMedium = 1000000;
    big.SetModel(model);
    auto bytes = std::make_shared<qv::OwnedImageBytes>(big.Finish(0));
    printf("lists: a synthetic image of 1,000,000 names, %zu bytes, written in %.1f s\n", bytes->size(),
           Seconds(Clock::now() - t0));
    auto lists = std::make_shared<qv::FilterLists>();
    lists->AddBuiltin();
    if (!lists->UseImage(bytes, &why)) fprintf(stderr, "lists_bench: synthetic image refused: %s\n", why.c_str());
    lists->Finish();
    qv::Engine engine;
    engine.SetLists(lists);
    engine.Load(kSettings, qv::Environment());
    Ratios("1,000,000 names", engine, 1000000);
  }
  return 0;
}
