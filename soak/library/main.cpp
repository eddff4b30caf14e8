// The library's soak: 64 threads of a browser's and games' traffic through
// Quorvane.dll for as long as the plan says, each verdict checked against
// the one judged natively for the same bytes and settings, while the
// settings, the list image and the clocks change. Prints what it measures
// as lines the runner reads:
//   sample MS OPS PRIVATE HANDLES THREADS LIBSOCKETS LIBOPS
//   rest MS OPS LIBSOCKETS LIBOPS BUSY (every operation ended, for a while)
//   wrong|hang|crash|late ... (the first few of each)
//   total KEY VALUE
// `soakhost --dump DIR` writes the cases' bytes and the default settings.
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cases.h"
#include "controller.h"
#include "ops.h"
#include "plan.h"
#include "settings/settingstext.h"
#include "timeline.h"
#include "traffic.h"

using namespace soak;

namespace {

constexpr DWORD kHangMs = 30000;   // an operation unanswered this long is a hang
constexpr DWORD kWaitMs = 40000;   // no wait of an operation lasts longer
constexpr ULONGLONG kReloadMs = 1000;  // the documented delay of a settings change
constexpr ULONGLONG kLateMs = 10000;   // older than this a verdict is wrong, not late
constexpr int kShown = 20;             // lines of each fault printed

// Serialises Line's output from the workers, the watch loop and the sampler, so their lines never
// interleave.
std::mutex g_print;
void Line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Each call prints one whole line and flushes, so the runner sees it even if the process dies soon
// after.
void Line(const char* fmt, ...) {
  std::lock_guard<std::mutex> l(g_print);
  va_list a;
  va_start(a, fmt);
  vprintf(fmt, a);
  va_end(a);
  putchar('\n');
  fflush(stdout);
}

// One global set of atomics, raised by every worker without a lock; they end up in PrintCounts'
// "total" lines.
struct Counters {
  std::atomic<long long> ops{0}, connections{0}, queries{0}, datagrams{0}, wrong{0}, odd{0}, late{0}, hangs{0},
      aborts{0}, cancels{0}, reuses{0}, reuseUnsupported{0}, notes{0};
  std::atomic<long long> slowestReloadMs{0};  // the most a verdict followed a replaced state
  // Indexed by a Style's value, so it has a slot for every style.
  std::atomic<long long> byStyle[static_cast<int>(Style::kCount)] = {};
};
Counters g;
// While set, workers start nothing new: the process is sampled at rest.
std::atomic<bool> g_pause{false};
// The number of workers inside Once right now; Rest waits for it to reach zero.
std::atomic<int> g_active{0};
ULONGLONG g_start = 0;  // the run's start, for the times in the report

// One per worker. busySince is nonzero while an operation runs; the worker writes it and the main
// loop reads it to find hangs. reported keeps a hang from being printed more than once until the
// slot goes idle, and m guards what.
struct Slot {
  std::atomic<ULONGLONG> busySince{0};
  std::atomic<bool> reported{false};
  std::string what;  // the operation under way, for a hang's report
  std::mutex m;
};

// The counts so far, also when the process is about to die.
void PrintCounts() {
  const struct {
    const char* name;
    long long value;
  } counts[] = {
      {"operations", g.ops},           {"connections", g.connections},
      {"queries", g.queries},          {"datagram_flows", g.datagrams},
      {"wrong", g.wrong},              {"neither", g.odd},
      {"late", g.late},                {"echoes_out_of_order", g.notes},
      {"slowest_reload_ms", g.slowestReloadMs}, {"hangs", g.hangs},
      {"closed_while_pending", g.aborts}, {"cancelled", g.cancels},
      {"reuses", g.reuses},            {"reuse_refused_by_platform", g.reuseUnsupported},
  };
  for (const auto& c : counts) printf("total %s %lld\n", c.name, c.value);
  for (int s = 0; s < static_cast<int>(Style::kCount); ++s)
    printf("total style_%s %lld\n", StyleName(static_cast<Style>(s)), static_cast<long long>(g.byStyle[s]));
  fflush(stdout);
}

// Prints the faulting address as a module and an offset into it, so it can be looked up whatever
// the load address. If the module lookup fails, the name stays "?" and m stays null, so the offset
// is the absolute address.
LONG WINAPI OnCrash(EXCEPTION_POINTERS* e) {
  const void* at = e->ExceptionRecord->ExceptionAddress;
  HMODULE m = nullptr;
  char name[MAX_PATH] = "?";
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCSTR>(at), &m))
    GetModuleFileNameA(m, name, sizeof name);
  const char* base = strrchr(name, '\\');
  fprintf(stdout, "crash code=0x%08lx address=%p module=%s+0x%llx after %lld operations\n",
          e->ExceptionRecord->ExceptionCode, at, base ? base + 1 : name,
          static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(at) - reinterpret_cast<ULONG_PTR>(m)),
          static_cast<long long>(g.ops));
  PrintCounts();
  fflush(stdout);
  return EXCEPTION_CONTINUE_SEARCH;  // and Wine's debugger prints the backtrace
}

// An atomic maximum: a failed compare_exchange_weak reloads cur, so the loop ends when the swap
// succeeds or a value at least as large is already stored. With cur 40 and x 70, 70 is stored; if
// another thread stored 90 in between, cur becomes 90 and nothing is written.
void Raise(std::atomic<long long>& v, long long x) {
  long long cur = v;
  while (x > cur && !v.compare_exchange_weak(cur, x)) {
  }
}

// The snapshot holds every thread on the system, so only those owned by this process are counted;
// -1 means no snapshot.
long Threads() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 te = {};
  te.dwSize = sizeof te;
  long n = 0;
  const DWORD self = GetCurrentProcessId();
  for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
    if (te.th32OwnerProcessID == self) ++n;
  CloseHandle(snap);
  return n;
}

void Sample(ULONGLONG start) {
  PROCESS_MEMORY_COUNTERS_EX pm = {};
  pm.cb = sizeof pm;
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pm), sizeof pm);
  DWORD handles = 0;
  GetProcessHandleCount(GetCurrentProcess(), &handles);
  // Starts at -1 so that the line shows -1 for any count the library did not fill in.
  long sockets = -1, operations = -1;
  qvtest::LibraryCounts(&sockets, &operations);
  // The fields follow the "sample MS OPS PRIVATE HANDLES THREADS LIBSOCKETS LIBOPS" order the
  // runner reads.
  Line("sample %llu %lld %llu %lu %ld %ld %ld", GetTickCount64() - start, static_cast<long long>(g.ops),
       static_cast<unsigned long long>(pm.PrivateUsage), handles, Threads(), sockets, operations);
}

// Every operation ended and the library settled: the moment the runner
// samples the process at rest (told by the "rest" line), then on.
void Rest(ULONGLONG start) {
  // Workers test g_pause only between operations, so the loop waits at most kWaitMs for those
  // still running to end.
  g_pause = true;
  for (ULONGLONG due = GetTickCount64() + kWaitMs; g_active && GetTickCount64() < due;) Sleep(10);
  long sockets = 0, operations = 0;
  qvtest::SettledLibraryCounts(&sockets, &operations);
  // The last field is g_active when printed; a nonzero value means the wait ran out with
  // operations still going.
  Line("rest %llu %lld %ld %ld %d", GetTickCount64() - start, static_cast<long long>(g.ops), sockets, operations,
       g_active.load());
  // Holds the pause for 1.5 s so the runner can sample the process at rest before the workers
  // start again.
  Sleep(1500);
  g_pause = false;
}

std::string Describe(const Case& c, int family, const char* how) {
  // For example "tls news.example.org v4 " followed by the style or the kind of operation.
  return std::string(CarrierName(c.carrier)) + " " + c.name + (family == AF_INET6 ? " v6 " : " v4 ") + how;
}

class Worker {
 public:
  Worker(int id, const std::vector<Case>& cases, const Plan& plan, Timeline* timeline, Closer* closer, Slot* slot)
      : id_(id), cases_(cases), plan_(plan), timeline_(timeline), closer_(closer), slot_(slot) {
    // The multiplier is odd and id + 1 is never zero, so every worker gets a distinct nonzero
    // seed, which Next needs.
    seed_ = 0x9e3779b9u * (id + 1);
  }

  void Run(std::atomic<bool>* stop) {
    ThreadKit kit;
    OpContext ctx = {&qvtest::Layered(), plan_.port, &kit, closer_, &slot_->busySince, kWaitMs};
    // Each operation is counted in g_active from start to end, so Rest can see when all of them
    // have ended.
    while (!*stop) {
      if (g_pause) {
        Sleep(5);
        continue;
      }
      ++g_active;
      Once(ctx);
      --g_active;
    }
  }

 private:
  void Once(OpContext& ctx) {
    {
      // Out of 100 draws, 4 close the socket from another thread, 2 cancel with CancelIo, 3 test
      // reuse, and the other 91 run a case. The address family is drawn first in every branch.
      const unsigned r = Next() % 100;
      const int family = Next() % 2 ? AF_INET6 : AF_INET;
      if (r < 4) {
        Abort(ctx, family, false);
      } else if (r < 6) {
        Abort(ctx, family, true);
      } else if (r < 9) {
        Reuse(ctx, family);
      } else {
        const size_t c = Next() % cases_.size();
        const Style style = static_cast<Style>(Next() % static_cast<unsigned>(Style::kCount));
        Begin(Describe(cases_[c], family, StyleName(style)));
        // The verdict is checked against the states the timeline held between these two ticks.
        const ULONGLONG start = GetTickCount64();
        const Outcome o = RunCase(ctx, cases_[c], family, style, Next() % 2 == 0);
        const ULONGLONG end = GetTickCount64();
        End();
        ++g.byStyle[static_cast<int>(style)];
        Count(cases_[c]);
        Check(c, o, start, end, family, StyleName(style));
      }
      // Counts every kind of operation, aborts and reuses included.
      ++g.ops;
    }
  }

  // A xorshift step: it never returns zero from a nonzero state, and it gives each worker its own
  // repeatable sequence.
  unsigned Next() {
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    return seed_;
  }

  void Begin(const std::string& what) {
    {
      std::lock_guard<std::mutex> l(slot_->m);
      // what is set before busySince, so the watch loop never sees a busy slot with the last
      // operation's text.
      slot_->what = what;
    }
    slot_->busySince = GetTickCount64();
  }
  void End() { slot_->busySince = 0; }

  static void Count(const Case& c) {
    // DNS cases count as queries and also as a connection or datagram flow, so DNS over TCP adds
    // to both queries and connections.
    if (c.carrier == Carrier::kDnsUdp || c.carrier == Carrier::kDnsTcp) ++g.queries;
    if (c.udp) ++g.datagrams;
    else ++g.connections;
  }

  void Check(size_t c, const Outcome& o, ULONGLONG start, ULONGLONG end, int family, const char* how) {
    const Case& k = cases_[c];
    // An outcome that is neither allowed nor blocked counts as odd and as wrong, but only the
    // first kShown odd outcomes are printed.
    if (o.verdict == '?') {
      if (++g.odd <= kShown)
        Line("wrong %s: neither allowed nor blocked: %s", Describe(k, family, how).c_str(), o.detail.c_str());
      ++g.wrong;
      return;
    }
    if (!o.detail.empty() && ++g.notes <= 5) Line("note %s: %s", Describe(k, family, how).c_str(), o.detail.c_str());
    ULONGLONG stale = 0;
    std::string expected;
    const Match m = timeline_->Check(c, o.verdict, start, end, kReloadMs, kLateMs, &stale, &expected);
    // Every verdict that matched some state raises the slowest reload seen, stale ones included.
    if (m != Match::kWrong) Raise(g.slowestReloadMs, static_cast<long long>(stale));
    if (m == Match::kStale) {
      if (++g.late <= kShown)
        Line("late %s: %s a change %llu ms old (at %llu ms)", Describe(k, family, how).c_str(),
             o.verdict == 'a' ? "allowed" : "blocked", stale, start - g_start);
    } else if (m == Match::kWrong) {
      const State s = timeline_->Current();
      // Subtracting the odd count keeps the "neither" outcomes from using up the kShown wrong
      // lines.
      if (++g.wrong - g.odd <= kShown)
        Line("wrong %s: %s, expected %s (at %llu ms for %llu ms; now: text %d, after window %d, minute %d)",
             Describe(k, family, how).c_str(), o.verdict == 'a' ? "allowed" : "blocked", expected.c_str(),
             start - g_start, end - start, s.text, s.afterWindow, s.minute);
    }
  }

  void Abort(OpContext& ctx, int family, bool cancel) {
    static const Style kStyles[] = {Style::kEvent, Style::kPort, Style::kRoutine};
    const Style style = kStyles[Next() % 3];
    Begin(std::string(cancel ? "CancelIo " : "close from another thread ") + StyleName(style));
    std::string detail;
    // detail is thrown away: an abort only counts, and has no verdict to check.
    RunAbort(ctx, family, style, cancel, &detail);
    End();
    ++(cancel ? g.cancels : g.aborts);
    ++g.connections;
  }

  void Reuse(OpContext& ctx, int family) {
    // Cases of one send over TCP: the hello, the request, the proxy handshakes.
    size_t a = 0, b = 0;
    do a = Next() % cases_.size();
    while (cases_[a].udp || cases_[a].sends.size() != 1 || cases_[a].toDnsPort);
    do b = Next() % cases_.size();
    while (cases_[b].udp || cases_[b].sends.size() != 1 || cases_[b].toDnsPort);
    Begin("DisconnectEx and reuse: " + Describe(cases_[a], family, "ConnectEx") + " then " + cases_[b].name);
    Outcome first, second;
    bool supported = true;
    const ULONGLONG start = GetTickCount64();
    RunReuse(ctx, cases_[a], cases_[b], family, &first, &second, &supported);
    const ULONGLONG end = GetTickCount64();
    End();
    ++g.reuses;
    g.connections += 2;
    const std::string then = std::string("ConnectEx after DisconnectEx of ") + CarrierName(cases_[a].carrier) + " " +
                             cases_[a].name;
    // The first connection is always checked. The second is checked only when the platform allowed
    // the reuse and the second connection gave a verdict or a detail.
    Check(a, first, start, end, family, "ConnectEx");
    if (!supported) {
      if (++g.reuseUnsupported <= 5) Line("note reuse of %s refused: %s", then.c_str(), second.detail.c_str());
      return;
    }
    if (second.verdict != '?' || !second.detail.empty()) Check(b, second, start, end, family, then.c_str());
  }

  int id_;
  const std::vector<Case>& cases_;
  const Plan& plan_;
  Timeline* timeline_;
  Closer* closer_;
  Slot* slot_;
  unsigned seed_;
};

// How often the platform itself refuses a socket's reuse: the same
// ConnectEx, DisconnectEx and ConnectEx on the bare test base provider.
void BareReuse(const std::vector<Case>& cases, unsigned short port) {
  qvtest::Host bare;
  std::string error;
  if (!bare.Start(false, &error)) {
    Line("total bare_reuse_refused -1");
    return;
  }
  ThreadKit kit;
  Closer closer;
  std::atomic<ULONGLONG> busy{0};
  OpContext ctx = {&bare, port, &kit, &closer, &busy, kWaitMs};
  // Indexes 0 and 2 are the first name's whole TLS hello and its HTTP request.
  const Case& a = cases[0];  // an ordinary site's hello and request, allowed everywhere
  const Case& b = cases[2];
  int refused = 0, tries = 40;
  for (int i = 0; i < tries; ++i) {
    Outcome first, second;
    bool supported = true;
    RunReuse(ctx, a, b, i % 2 ? AF_INET6 : AF_INET, &first, &second, &supported);
    if (!supported) ++refused;
  }
  Line("total bare_reuse_tries %d", tries);
  Line("total bare_reuse_refused %d", refused);
}

int Dump(const std::string& dir) {
  const std::vector<Case> cases = BuildCases();
  // The rules alone: the password line stays out of the soak's files.
  std::string defaults = BuildDefaultSettingsText();
  const size_t password = defaults.find("Password:");
  // The whole password line is cut out, with its CRLF. When no CRLF follows it, the unsigned
  // arithmetic wraps and the erase runs to the end of the text.
  if (password != std::string::npos) defaults.erase(password, defaults.find("\r\n", password) + 2 - password);
  struct Out {
    const char* name;
    std::string bytes;
  } outs[] = {{"cases.txt", DescribeCases(cases)},
              {"default.txt", defaults},
              {"program.txt", qvtest::ProgramPath()}};
  for (const Out& o : outs) {
    const std::string path = dir + "\\" + o.name;
    FILE* f = fopen(path.c_str(), "wb");
    // Stops at the first file that cannot be written and returns 1; the files already written
    // stay.
    if (!f || fwrite(o.bytes.data(), 1, o.bytes.size(), f) != o.bytes.size()) {
      fprintf(stderr, "soakhost: cannot write %s\n", path.c_str());
      if (f) fclose(f);
      return 1;
    }
    fclose(f);
  }
  return 0;
}

}  // namespace

// Exit codes: 2 for a bad command line, plan or setup, 3 when workers are stuck, and otherwise 0;
// the dump returns its own result.
int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--dump") return Dump(argv[2]);
  if (argc != 3 || std::string(argv[1]) != "--plan") {
    fprintf(stderr, "usage: soakhost --dump DIR | --plan FILE\n");
    return 2;
  }
  // Installed first, so that a crash at any later point still prints the counts.
  SetUnhandledExceptionFilter(&OnCrash);
  Plan plan;
  std::string error;
  if (!ReadPlan(argv[2], &plan, &error)) {
    fprintf(stderr, "soakhost: %s\n", error.c_str());
    return 2;
  }
  const std::vector<Case> cases = BuildCases();
  // The plan's expectations are indexed by case number, so their count must match the table built
  // here.
  if (plan.expect.cases() != cases.size()) {
    fprintf(stderr, "soakhost: the plan judges %zu cases, the host has %zu\n", plan.expect.cases(), cases.size());
    return 2;
  }
  // Port 53 of the test range goes to the soak's server.
  SetEnvironmentVariableA("QV_TEST_DNS_PORT", std::to_string(plan.port).c_str());
  qvtest::Layered();
  // Runs before the controller starts, while the registry value and the settings are still
  // untouched.
  BareReuse(cases, plan.port);
  Timeline timeline(&plan.expect);
  Controller controller(plan, &timeline);
  if (!controller.Start(&error)) {
    fprintf(stderr, "soakhost: %s\n", error.c_str());
    return 2;
  }
  const ULONGLONG start = GetTickCount64();
  g_start = start;
  Line("start threads %d cases %lu window_end_ms %lld", plan.threads, static_cast<unsigned long>(cases.size()), controller.windowEndMs());
  // Sized once and never resized: Slot holds a mutex and atomics and cannot be moved.
  std::vector<Slot> slots(plan.threads);
  std::atomic<bool> stop{false};
  {
    Closer closer;
    std::vector<std::thread> threads;
    std::vector<Worker*> workers;
    for (int i = 0; i < plan.threads; ++i) {
      // Workers are held by raw pointers and deleted only after their threads have joined.
      workers.push_back(new Worker(i, cases, plan, &timeline, &closer, &slots[i]));
      threads.emplace_back([w = workers.back(), &stop] { w->Run(&stop); });
    }
    ULONGLONG nextSample = 0;
    // The condition on nextRest skips a rest too close to the end. With 600000 ms, restEvery is
    // 50000 and rests fall at 50000 through 550000, then the final one after the loop.
    const ULONGLONG restEvery = plan.durationMs / 12;
    ULONGLONG nextRest = restEvery;
    while (GetTickCount64() - start < plan.durationMs) {
      Sleep(250);
      if (GetTickCount64() - start >= nextRest && nextRest < plan.durationMs - restEvery / 2) {
        nextRest += restEvery;
        Rest(start);
      }
      const ULONGLONG now = GetTickCount64();
      for (int i = 0; i < plan.threads; ++i) {
        const ULONGLONG since = slots[i].busySince;
        // exchange(true) reports each hung operation once; the slot is cleared for reporting again
        // once it goes idle. kHangMs is below kWaitMs, so a hang shows up before an operation's
        // own wait runs out.
        if (since && now - since > kHangMs && !slots[i].reported.exchange(true)) {
          std::lock_guard<std::mutex> l(slots[i].m);
          ++g.hangs;
          Line("hang thread %d: %s unanswered for %llu ms", i, slots[i].what.c_str(), now - since);
        }
        if (!since) slots[i].reported = false;
      }
      // nextSample starts at 0, so the first sample is taken on the first pass, then one every
      // 5000 ms.
      if (now - start >= nextSample) {
        nextSample += 5000;
        Sample(start);
      }
    }
    Rest(start);  // the last, with every worker still there
    stop = true;
    // A thread kept by a receive that never ends cannot be joined.
    const ULONGLONG due = GetTickCount64() + kWaitMs + 5000;
    bool stuck = false;
    for (Slot& s : slots)
      while (s.busySince && GetTickCount64() < due) Sleep(50);
    for (Slot& s : slots) stuck = stuck || s.busySince;
    Sample(start);
    // The last sample is taken before the controller undoes its changes.
    controller.Stop();
    if (stuck) {
      Line("total stuck_threads 1");
    } else {
      // A joinable std::thread that is destroyed ends the program, so with stuck workers the
      // threads are left alone and ExitProcess below ends the run before they go out of scope.
      for (std::thread& t : threads) t.join();
      for (Worker* w : workers) delete w;
    }
    long sockets = 0, operations = 0;
    qvtest::SettledLibraryCounts(&sockets, &operations);
    Line("total library_sockets_left %ld", sockets);
    Line("total library_operations_left %ld", operations);
    {
      // PrintCounts takes no lock of its own, so the lock is taken here to keep its lines from
      // mixing with others.
      std::lock_guard<std::mutex> l(g_print);
      PrintCounts();
    }
    Line("total saves %ld", controller.saves());
    Line("total image_replacements %ld", controller.imageReplacements());
    Line("total image_replacements_failed %ld", controller.imageFailures());
    Line("end");
    if (stuck) {
      fflush(stdout);
      ExitProcess(3);
    }
  }
  return 0;
}
