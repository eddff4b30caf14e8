/*
 * Turns argv into an Options record for one of four commands, and holds the usage texts shown for
 * --help and after bad usage. The command must come first, at argv[1]. TakeValue tries each later
 * word against the option names in turn, accepting both "--name value" and "--name=value", and the
 * first name that takes the word ends its turn. Words that do not start with '-', a lone "-", and
 * every word after "--" are kept as files. Options of serve, rpz and names are known only to their
 * own command, and checks across options run once all words are read.
 */
#include "mgfilter/commandline.h"

#include <cstring>

#include "mgfilter/settingsload.h"
#include "resolver/rpzzone.h"
#include "settings/budgetrules.h"
#include "settings/profiles.h"

namespace mgfilter {

// Both usage texts begin with this synopsis, so the short and the full text list the commands
// alike.
#define MGFILTER_SYNOPSIS                                                 \
  "usage: mgfilter replay [OPTIONS] CAPTURE...\n"                          \
  "       mgfilter names [OPTIONS] [--carrier tls|dns|http] [FILE]\n"      \
  "       mgfilter serve [OPTIONS] [--user SID] --listen ADDR:PORT... --upstream ADDR:PORT...\n" \
  "       mgfilter rpz [OPTIONS] [--user SID] [--zone NAME]\n"                                \
  "       mgfilter --help\n"

const char kShortUsage[] = MGFILTER_SYNOPSIS "options: --settings FILE, --program PATH, --user SID, --used MINUTES, --time \"YYYY-MM-DD HH:MM:SS\", --lists DIR, --image FILE\n";

const char kUsage[] =
    MGFILTER_SYNOPSIS
    "\n"
    "replay   judges every TCP connection and UDP flow of pcap or pcapng captures as\n"
    "         the filter library would, one line per flow in the order the flows begin:\n"
    "           PROTO SRC > DST VERDICT REASON HOST\n"
    "         (tcp|udp, client > server, allow|block, the reason or '-', the host name\n"
    "         the flow carried or '-'). Each query to port 53 is a line of its own.\n"
    "names    judges each host name of FILE (or standard input; one a line, blank lines\n"
    "         and '#' comments skipped) as carried in a TLS hello to port 443 (tls, the\n"
    "         default), a DNS query for its A record (dns) or a plain HTTP GET (http):\n"
    "           VERDICT REASON NAME\n"
    "serve    a filtering DNS resolver: each lookup that comes over UDP or TCP to a\n"
    "         --listen address is judged as the filter library judges a DNS query\n"
    "         (blocked names \"no such name\", safe search as the locked names, the\n"
    "         canary and HTTPS lookups held back) and the rest asked of the --upstream\n"
    "         servers, with a cache. IPv6 as [::1]:53. Runs until SIGINT or SIGTERM;\n"
    "         the settings file is read again within a second of a change\n"
    "rpz      writes the rules that go by a name alone (the lists, the parent's\n"
    "         blocked and allowed sites, DNS-over-HTTPS and VPN names, the canary,\n"
    "         safe search) to standard output as a Response Policy Zone for BIND,\n"
    "         Unbound, Knot Resolver or PowerDNS Recursor; --zone its name\n"
    "         (default: rpz.mossgrave)\n"
    "\n"
    "options:\n"
    "  --settings FILE   the settings: the file the program stores, or its plain text\n"
    "                    (\"Key:value\" lines, CR LF or LF line ends); told apart by its\n"
    "                    bytes; GBK either way, as the program writes it. Default: a\n"
    "                    fresh install's with \"Enable adult filter:1\"\n"
    "  --program PATH    the program that sends the traffic, in UTF-8 as the library\n"
    "                    hands it to the engine\n"
    "                    (default: C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe)\n"
    "  --user SID        the account the program runs as, by its SID (S-1-5-21-...):\n"
    "                    judged by that account's profile, as the library judges a\n"
    "                    process of it; S-1-5-18, -19, -20 (the system accounts) by\n"
    "                    the default profile's name rules (default: no account, the\n"
    "                    default profile); for serve and rpz, the account whose\n"
    "                    profile judges the lookups\n"
    "  --used MINUTES    the minutes the account (and the program) used on the day of\n"
    "                    --time, 0 to 1440, so that the daily budget and a program's\n"
    "                    own are judged as the library judges them (default: not\n"
    "                    known, no budget judged)\n"
    "  --time \"YYYY-MM-DD HH:MM:SS\"\n"
    "                    the local time of the decisions; the weekday follows from the\n"
    "                    date (default: Wednesday 2026-01-07 12:00:00)\n"
    "  --lists DIR       the folder of the list files; the built-in lists always count\n"
    "                    (default: the source tree's src/filter/lists)\n"
    "  --image FILE      the list image (the product's lists and name analysis), or\n"
    "                    'none' (default: lists.img of the list folder, or else the\n"
    "                    image `make lists` built)\n"
    "  --help            this text\n"
    "\n"
    "exit status: 0 done, 1 a file cannot be read or is damaged, 2 bad usage\n";

namespace {

// "--name value" or "--name=value"; *i moves past what was taken.
bool TakeValue(int argc, const char* const* argv, int* i, const char* name, std::string* value,
               bool* taken, std::string* error) {
  const char* arg = argv[*i];
  const size_t n = strlen(name);
  *taken = false;
  // A word that does not begin with the name is no error: taken stays false, *i is left alone, and
  // the caller tries the next name.
  if (strncmp(arg, name, n) != 0) return true;
  if (arg[n] == '=') {
    *value = arg + n + 1;
  } else if (arg[n] == '\0') {
    // A bare name as the last word has no value to take.
    if (*i + 1 >= argc) {
      *error = std::string(name) + " needs a value";
      return false;
    }
    *value = argv[++*i];
  } else {
    return true;  // another option that starts the same
  }
  *taken = true;
  return true;
}

}  // namespace

bool ParseCommandLine(int argc, const char* const* argv, Options* options, std::string* error) {
  Options o;
  o.program = kDefaultProgram;
  // Defaults are set before anything is read, so even a help request returns a complete Options.
  // *options is written only on success.
  o.now = DefaultTime();
  o.listFolder = DefaultListFolder();
  if (argc < 2) {
    *error = "no command given";
    return false;
  }
  const std::string command = argv[1];
  // Help as the command returns with the command left at kHelp, the Options default.
  if (command == "--help" || command == "-h" || command == "help") {
    *options = o;
    return true;
  }
  if (command == "replay") o.command = Command::kReplay;
  else if (command == "names") o.command = Command::kNames;
  else if (command == "serve") o.command = Command::kServe;
  else if (command == "rpz") o.command = Command::kRpz;
  else {
    *error = "unknown command '" + command + "'";
    return false;
  }
  bool optionsEnd = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" counts as a file (standard input for names) even though it starts with '-'.
    if (optionsEnd || arg == "-" || arg.compare(0, 1, "-") != 0) {
      o.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    // --help among the options wins over everything else, including words not yet read.
    if (arg == "--help" || arg == "-h") {
      o.command = Command::kHelp;
      *options = o;
      return true;
    }
    std::string value;
    bool taken = false;
    // Each TakeValue call either takes the word, and perhaps the next one, or leaves i alone, so a
    // word falls through the names until one takes it.
    if (!TakeValue(argc, argv, &i, "--settings", &o.settingsFile, &taken, error)) return false;
    if (taken) {
      // An empty value, as from "--settings=", is refused here, because an empty settingsFile
      // stands for the default settings.
      if (o.settingsFile.empty()) {
        *error = "--settings needs a file";
        return false;
      }
      continue;
    }
    if (!TakeValue(argc, argv, &i, "--program", &o.program, &taken, error)) return false;
    if (taken) continue;
    if (!TakeValue(argc, argv, &i, "--user", &o.user, &taken, error)) return false;
    if (taken) {
      if (!IsSidText(o.user)) {
        *error = "--user '" + o.user + "' is no SID (S-1-5-21-...)";
        return false;
      }
      continue;
    }
    std::string used;
    if (!TakeValue(argc, argv, &i, "--used", &used, &taken, error)) return false;
    if (taken) {
      // Digits alone, 0 to 1440.
      const bool digits = !used.empty() && used.size() <= 4 && used.find_first_not_of("0123456789") == std::string::npos;
      if (!digits || std::stoi(used) > kMaxBudgetMinutes) {
        *error = "--used '" + used + "' is no count of minutes (0 to 1440)";
        return false;
      }
      o.used = std::stoi(used);
      continue;
    }
    if (!TakeValue(argc, argv, &i, "--lists", &o.listFolder, &taken, error)) return false;
    if (taken) {
      // An empty folder is refused, as for --settings.
      if (o.listFolder.empty()) {
        *error = "--lists needs a folder";
        return false;
      }
      continue;
    }
    if (!TakeValue(argc, argv, &i, "--image", &o.imageFile, &taken, error)) return false;
    if (taken) {
      // An empty imageFile means the default image, so it cannot be given explicitly.
      if (o.imageFile.empty()) {
        *error = "--image needs a file";
        return false;
      }
      continue;
    }
    if (!TakeValue(argc, argv, &i, "--time", &value, &taken, error)) return false;
    if (taken) {
      if (!ParseLocalTime(value, &o.now)) {
        *error = "--time '" + value + "' is not a date and time \"YYYY-MM-DD HH:MM:SS\"";
        return false;
      }
      continue;
    }
    // Command-only options are tried only after the common ones fail, so under another command
    // "--listen" reaches the unknown-option error.
    if (o.command == Command::kServe) {
      if (!TakeValue(argc, argv, &i, "--listen", &value, &taken, error)) return false;
      if (taken) {
        o.listen.push_back(value);
        continue;
      }
      if (!TakeValue(argc, argv, &i, "--upstream", &value, &taken, error)) return false;
      if (taken) {
        o.upstreams.push_back(value);
        continue;
      }
    }
    if (o.command == Command::kRpz) {
      if (!TakeValue(argc, argv, &i, "--zone", &o.zone, &taken, error)) return false;
      if (taken) continue;
    }
    if (o.command == Command::kNames) {
      if (!TakeValue(argc, argv, &i, "--carrier", &value, &taken, error)) return false;
      if (taken) {
        if (value == "tls") o.carrier = CarrierChoice::kTls;
        else if (value == "dns") o.carrier = CarrierChoice::kDns;
        else if (value == "http") o.carrier = CarrierChoice::kHttp;
        else {
          *error = "--carrier '" + value + "' is none of tls, dns, http";
          return false;
        }
        continue;
      }
    }
    *error = "unknown option '" + arg + "'";
    return false;
  }
  // These checks need every word read, so they run after the loop.
  if (o.command == Command::kReplay && o.files.empty()) {
    *error = "replay needs a capture";
    return false;
  }
  // serve and rpz take no plain words; the first one found is named in the error.
  if ((o.command == Command::kServe || o.command == Command::kRpz) && !o.files.empty()) {
    *error = "unexpected argument '" + o.files[0] + "'";
    return false;
  }
  if (o.command == Command::kServe && (o.listen.empty() || o.upstreams.empty())) {
    *error = "serve needs --listen and --upstream";
    return false;
  }
  if (o.command == Command::kRpz) {
    std::string zone = o.zone;
    // One trailing dot is allowed. The zone is checked without it, but o.zone keeps the name as
    // given.
    if (!zone.empty() && zone.back() == '.') zone.pop_back();
    if (!qv::IsZoneName(zone)) {
      *error = "--zone '" + o.zone + "' is no domain name";
      return false;
    }
  }
  // names reads at most one file; with none it reads standard input.
  if (o.command == Command::kNames && o.files.size() > 1) {
    *error = "names takes one file of names";
    return false;
  }
  *options = o;
  return true;
}

}  // namespace mgfilter
