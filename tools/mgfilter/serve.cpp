// `mgfilter serve`: the filtering resolver on this machine's sockets, its
// rules read again from the settings file when it changes.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <future>
#include <memory>
#include <thread>

#include "filter/filterlists.h"
#include "filter/settingsreload.h"
#include "mgfilter/commands.h"
#include "mgfilter/settingsload.h"
#include "resolver/resolverserver.h"

namespace mgfilter {

namespace {

// The list image mapped, as the library maps it: every process that serves
// shares its pages.
class MappedImage : public qv::ImageBytes {
 public:
  explicit MappedImage(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0) {
      void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
      if (p != MAP_FAILED) view_ = p, size_ = static_cast<size_t>(st.st_size);
    }
    error_ = errno;
    if (fd >= 0) close(fd);
  }
  ~MappedImage() override {
    if (view_) munmap(view_, size_);
  }
  const uint8_t* data() const override { return static_cast<const uint8_t*>(view_); }
  size_t size() const override { return size_; }
  int error() const { return error_; }

 private:
  void* view_ = nullptr;
  size_t size_ = 0;
  int error_ = 0;
};

bool StatFile(void* ctx, uint64_t* size, int64_t* mtime) {
  struct stat st;
  if (stat(static_cast<const std::string*>(ctx)->c_str(), &st) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  *mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

uint64_t MonotonicMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec / 1000000);
}

// The engine of the first load makes the lists; later ones share them.
bool MakeEngine(const Options& o, const qv::Environment& env, const std::shared_ptr<const qv::FilterLists>& lists,
                std::shared_ptr<qv::Engine>* out, size_t* textLength, std::string* error) {
  std::string utf8;
  if (!LoadSettingsUtf8(o.settingsFile, &utf8, error)) return false;
  *textLength = utf8.size();
  auto engine = std::make_shared<qv::Engine>();
  if (lists) engine->SetLists(lists);
  engine->Load(utf8.c_str(), env);
  *out = std::move(engine);
  return true;
}

}  // namespace

int RunServe(const Options& o, FILE* err) {
  qv::Environment env;
  std::string image, error;
  if (!ListFolderEnvironment(o.listFolder, o.imageFile, &env, &image, &error)) {
    fprintf(err, "mgfilter: %s\n", error.c_str());
    return 1;
  }
  if (image != "none") {
    auto mapped = std::make_shared<MappedImage>(image);
    std::string why;
    qv::ListImage check;
    if (!mapped->data()) {
      fprintf(err, "mgfilter: %s: is no list image that can be read: %s\n", image.c_str(), strerror(mapped->error()));
      return 1;
    }
    if (!check.Open(mapped->data(), mapped->size(), &why)) {
      fprintf(err, "mgfilter: %s: list image refused: %s\n", image.c_str(), why.c_str());
      return 1;
    }
    env.listImage = mapped;
  }
  std::shared_ptr<qv::Engine> engine;
  size_t textLength = 0;
  if (!MakeEngine(o, env, nullptr, &engine, &textLength, &error)) {
    fprintf(err, "mgfilter: %s\n", error.c_str());
    return 1;
  }
  const std::shared_ptr<const qv::FilterLists> lists = engine->Lists();

  qv::ResolverConfig config;
  config.listen = o.listen;
  config.upstreams = o.upstreams;
  config.account = o.user;
  qv::ResolverServer server(config);
  if (!server.Open(&error)) {
    fprintf(err, "mgfilter: %s\n", error.c_str());
    return 1;
  }
  server.SetEngine(engine);

  // The signals are taken by this thread alone, from sigtimedwait.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  std::thread loop([&server] { server.Run(); });
  for (const std::string& l : o.listen) fprintf(err, "mgfilter serve: listening on %s\n", l.c_str());
  fflush(err);

  std::string settingsPath = o.settingsFile;
  // A save is taken up within a second: the file looked at at every wake,
  // four times a second, and no more often, so that this thread seldom
  // takes the serving thread's core from under a lookup.
  qv::SettingsReload reload(StatFile, &settingsPath, 200);
  if (!settingsPath.empty()) reload.ShouldReload(MonotonicMs());  // the load above was the first
  // The heap keeps the room of a burst (lookups piled up while an upstream
  // is silent, engines replaced by saves) unless it is handed back now and
  // then; a server that runs for months should not hold its worst minute.
  uint64_t trimmedMs = MonotonicMs();
  for (;;) {
    const timespec wait = {0, 250 * 1000 * 1000};
    siginfo_t info;
    const int sig = sigtimedwait(&stop, &info, &wait);
    if (sig == SIGINT || sig == SIGTERM) break;
    if (MonotonicMs() - trimmedMs >= 5000) {
      malloc_trim(0);
      trimmedMs = MonotonicMs();
    }
    if (settingsPath.empty() || !reload.ShouldReload(MonotonicMs())) continue;
    std::shared_ptr<qv::Engine> next;
    if (MakeEngine(o, env, lists, &next, &textLength, &error)) {
      // Told only once in force: lookups already read are judged by the
      // rules before, every one after the line by these.
      auto inForce = std::make_shared<std::promise<void>>();
      std::future<void> applied = inForce->get_future();
      server.SetEngine(next, [inForce] { inForce->set_value(); });
      applied.wait_for(std::chrono::seconds(2));
      // The length tells a watcher which save was taken up.
      fprintf(err, "mgfilter serve: settings read again (%zu bytes)\n", textLength);
    } else {
      reload.ReadFailed();  // a file half written: again a second later, the old rules meanwhile
      fprintf(err, "mgfilter serve: %s (the rules before stay)\n", error.c_str());
    }
    fflush(err);
  }
  server.Stop();
  loop.join();
  const qv::ResolverCounters c = server.Counters();
  fprintf(err,
          "mgfilter serve: stopped; %llu lookups, %llu answered by the rules, %llu from the cache, "
          "%llu sent upstream, %llu again over TCP, %llu SERVFAIL, %llu malformed\n",
          static_cast<unsigned long long>(c.queries), static_cast<unsigned long long>(c.blocked),
          static_cast<unsigned long long>(c.cacheHits), static_cast<unsigned long long>(c.forwarded),
          static_cast<unsigned long long>(c.viaTcp), static_cast<unsigned long long>(c.servFail),
          static_cast<unsigned long long>(c.malformed));
  return 0;
}

}  // namespace mgfilter
