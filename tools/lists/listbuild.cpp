// listbuild: compiles the lists folder into the list image the filter maps
// (lists.img): the adult, pop-up, video and DNS-over-HTTPS lists, the
// platforms, and the name analysis's word model learned from the adult
// lists against the ordinary ones (the held-out fifth of each never among
// what it learns from). With --eval the held-out fifth of the adult list
// is left off the image too, for listeval to measure on names the filter
// has never seen.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "filter/filterlists.h"
#include "filter/imagewriter.h"
#include "lists/corpus.h"
#include "lists/wordmodel.h"

namespace {

const char kUsage[] =
    "usage: listbuild --lists DIR --out FILE [--eval] [--report FILE]\n"
    "  --lists DIR     the lists folder of the source tree\n"
    "  --out FILE      the image to write (written beside, then renamed over)\n"
    "  --eval          leave the held-out fifth of the adult list off the image\n"
    "  --report FILE   what was read, learned and decided, in words\n";

// Stops at the first file that cannot be read. Dictionary files take words of three letters or
// more, own files two or more; the third argument flags own files, the fourth own/adult.txt alone.
bool LoadVocabulary(const std::string& folder, lists::Vocabulary* v, std::string* error) {
  const struct {
    const char* file;
    size_t minLength;
  } files[] = {{"english/american-english", 3}, {"english/british-english", 3}, {"spanish/spanish", 3},
               {"own/adult.txt", 2},           {"own/pinyin.txt", 2},          {"own/romaji.txt", 2},
               {"own/russian.txt", 2},         {"own/german.txt", 2},          {"own/french.txt", 2},
               {"own/portuguese.txt", 2}};
  for (const auto& f : files)
    if (!v->AddFile(folder + "/words/" + f.file, f.minLength, strncmp(f.file, "own/", 4) == 0,
                    strcmp(f.file, "own/adult.txt") == 0)) {
      *error = folder + "/words/" + f.file + ": cannot be read";
      return false;
    }
  // These two are read whole, only weights.txt flagged; a malformed line fails the load as an
  // unreadable file does.
  for (const char* f : {"own/places.txt", "own/weights.txt"})
    if (!v->AddWholeFile(folder + "/words/" + f, strcmp(f, "own/weights.txt") == 0)) {
      *error = folder + "/words/" + f + ": cannot be read, or a line is no word and weight";
      return false;
    }
  return true;
}

// Writes path.new and renames it over path only once every byte is written and the file closed, so
// a failed write leaves any earlier file at path untouched.
bool WriteFile(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".new";
  FILE* f = fopen(temp.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (fclose(f) != 0 || !ok) return false;
  return rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder, out, reportPath;
  bool eval = false;
  // An option that needs a value but comes last counts as unknown: usage, exit 2.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--lists" && i + 1 < argc) folder = argv[++i];
    else if (a == "--out" && i + 1 < argc) out = argv[++i];
    else if (a == "--report" && i + 1 < argc) reportPath = argv[++i];
    else if (a == "--eval") eval = true;
    else {
      fputs(kUsage, stderr);
      return 2;
    }
  }
  if (folder.empty() || out.empty()) {
    fputs(kUsage, stderr);
    return 2;
  }

  lists::Corpus corpus;
  std::vector<std::string> errors;
  // Every load fault is printed before exiting 1, then a hint naming the decisions file.
  if (!lists::LoadCorpus(folder, &corpus, &errors)) {
    for (const std::string& e : errors) fprintf(stderr, "listbuild: %s\n", e.c_str());
    fprintf(stderr, "listbuild: decide each name in %s/decisions.txt\n", folder.c_str());
    return 1;
  }
  // Warnings are printed and the build goes on.
  for (const std::string& w : corpus.warnings) fprintf(stderr, "listbuild: warning: %s\n", w.c_str());
  lists::Vocabulary vocabulary;
  std::string error;
  if (!LoadVocabulary(folder, &vocabulary, &error)) {
    fprintf(stderr, "listbuild: %s\n", error.c_str());
    return 1;
  }

  // What the analysis learns from: every name but the held-out fifth and
  // addresses.
  std::vector<lists::Example> examples;
  // Held-out names and addresses are skipped on both sides, so listeval measures on names the
  // model never learned from; each example carries where its analysis ends, its label and its
  // calibration slice.
  auto take = [&](const lists::NameSet& names, bool adult) {
    for (const std::string& n : names) {
      if (lists::HeldOut(n) || lists::IsAddress(n)) continue;
      lists::Example e;
      e.name = n;
      e.end = lists::AnalysedEnd(corpus, n);
      e.adult = adult;
      e.calibration = lists::CalibrationSlice(n);
      examples.push_back(e);
    }
  };
  take(corpus.adult, true);
  take(corpus.ordinary, false);

  std::string report;
  char line[256];
  // A summary longer than the 256-byte buffer is cut short by snprintf.
  snprintf(line, sizeof line,
           "adult list %zu names, pop-up %zu, video %zu, DNS-over-HTTPS %zu, VPN %zu, platforms %zu\n"
           "ordinary names %zu, most visited sites %zu (%zu of them adult)\nexamples %zu\n",
           corpus.adult.size(), corpus.popup.size(), corpus.video.size(), corpus.doh.size(), corpus.vpn.size(),
           corpus.platforms.size(), corpus.ordinary.size(), corpus.topSites.size(), corpus.adultTopSites.size(),
           examples.size());
  report += line;
  report += "platforms:";
  for (const std::string& p : corpus.platforms) report += " " + p;
  report += "\n";
  // LearnModel appends its own account to the report, after the platform line.
  const lists::WordModel model = lists::LearnModel(vocabulary, examples, lists::ModelOptions(), &report);

  qv::ImageWriter writer;
  // With --eval held-out adult names stay off the image, so in listeval only the analysis can
  // block them.
  for (const std::string& n : corpus.adult)
    if (!eval || !lists::HeldOut(n)) writer.AddDomain(n, qv::kListAdult);
  for (const std::string& n : corpus.popup) writer.AddDomain(n, qv::kListPopup);
  for (const std::string& n : corpus.video) writer.AddDomain(n, qv::kListVideo);
  for (const std::string& n : corpus.doh) writer.AddDomain(n, qv::kListDoh);
  for (const std::string& n : corpus.vpn) writer.AddDomain(n, qv::kListVpn);
  // Platforms go into the image as well, marked kListPlatform, beside the lists themselves.
  for (const std::string& n : corpus.platforms) writer.AddDomain(n, qv::kListPlatform);
  // The most visited sites are never judged by their words.
  for (const std::string& n : corpus.topSites) writer.AddDomain(n, qv::kListOrdinary);
  lists::AddModel(model, &writer);
  // The header carries SourceNote, the hash of every source file read.
  const std::string image = writer.Finish(lists::SourceNote(corpus));
  if (!WriteFile(out, image)) {
    fprintf(stderr, "listbuild: %s: cannot be written\n", out.c_str());
    return 1;
  }
  snprintf(line, sizeof line, "image %s: %zu bytes, %zu names, %zu words\n", out.c_str(), image.size(),
           writer.domainCount(), writer.wordCount());
  report += line;
  // A report that cannot be written fails the run though the image is already in place; the
  // summary line reaches standard output only after the writes succeed.
  if (!reportPath.empty() && !WriteFile(reportPath, report)) {
    fprintf(stderr, "listbuild: %s: cannot be written\n", reportPath.c_str());
    return 1;
  }
  fputs(line, stdout);
  return 0;
}
