// The filter's lists: banned adult domains, pop-up and advert hosts,
// streaming hosts and weighted adult keywords. Built once, from the
// built-in lists and the list files of the program folder, then only read
// (by any number of threads).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "filter/hostcache.h"
#include "filter/keywordmatcher.h"
#include "filter/listimage.h"
#include "filter/nameanalysis.h"
#include "filter/stringtable.h"

namespace qv {

enum ListBits : uint16_t {
  kListAdult = 1,
  kListPopup = 2,
  kListVideo = 4,
  kListDoh = 8,  // DNS-over-HTTPS servers, by name or by address
  kListVpn = 16,  // VPN services
  // A domain that hosts sites of every kind (blogs, free hosting): a name
  // under it is analysed by its own labels alone. In the image only.
  kListPlatform = 32,
  // A site of every day (the most visited sites): never judged by its
  // words; a name under it is analysed by its own labels. In the image only.
  kListOrdinary = 64,
};

// The list files the installer ships, in the list folder.
extern const char kAdultDomainsFile[];   // "adult_domains.txt"
extern const char kAdultKeywordsFile[];  // "adult_keywords.txt"
extern const char kPopupHostsFile[];     // "popup_hosts.txt"
extern const char kVideoHostsFile[];     // "video_hosts.txt"
extern const char kDohHostsFile[];       // "doh_hosts.txt"
extern const char kVpnHostsFile[];       // "vpn_hosts.txt"

// Keyword scores at which the adult filter blocks, by degree. With a list
// image a host name is judged by the image's name analysis instead, at the
// limits the image carries; the keywords still score the address of a
// plain HTTP request.
constexpr int kAdultScoreHigh = 60;
constexpr int kAdultScoreMedium = 120;

class FilterLists {
 public:
  // Lines of a domain list: one domain a line ("example.com", also
  // "*.example.com" or ".example.com"), or a hosts file's lines ("0.0.0.0
  // a.example b.example": the names after the address, those of one label
  // left out); '#' starts a comment; CR LF or LF. Answers the number of
  // domains taken.
  size_t AddDomains(const char* text, size_t n, uint16_t bits);
  // Lines of a keyword list: the keyword, white space, its weight (a whole
  // number, negative for a harmless word holding a scored one). A line
  // without a weight gets kDefaultKeywordWeight.
  static constexpr int kDefaultKeywordWeight = 30;
  size_t AddKeywords(const char* text, size_t n);
  // Reads the list files of a folder (a missing file adds nothing).
  // Answers how many of them were read.
  int AddDirectory(const std::string& folder);
  void AddBuiltin();
  // The lists and the name analysis of a list image, looked up in place in
  // its bytes, which this object keeps. False, with why, when the image is
  // refused: the lists are then what the other Add calls gave.
  bool UseImage(std::shared_ptr<const ImageBytes> bytes, std::string* why);
  bool hasImage() const { return image_.valid(); }
  const ListImage& image() const { return image_; }
  // Call once, after all Add calls and before any lookup.
  void Finish() {
    keywords_.Build();
    cache_.Clear();
  }

  // The bits of the host and of every parent domain of it, ORed.
  uint16_t HostBits(const char* host, size_t n) const;
  // The same for a name of at most kMaxHostLength bytes followed by
  // kHashPadding zero bytes.
  uint16_t HostBitsPadded(const char* host, size_t n) const;
  // For a padded name as HostBitsPadded takes: its bits and, with
  // wantScore, the score of the name alone (the image's analysis, or the
  // keywords without an image), from the cache of recent names where they
  // are in it (safe from any number of threads).
  HostFacts HostFactsPadded(const char* host, size_t n, bool wantScore) const;
  // The image's analysis of a padded name (none without an image).
  void AnalysePadded(const char* host, size_t n, NameWords* out) const;
  // The score at or above which a name is blocked: the image's limits, or
  // the keyword limits without one. high: the high degree, else medium.
  int NameLimit(bool high) const;
  const KeywordMatcher& keywords() const { return keywords_; }
  size_t domainCount() const { return domains_.size() + image_.domainCount(); }
  // Calls f(name, n, bits) for every listed domain (each covers the names
  // under it): the built-in lists and the list files', then the image's.
  // A domain in both comes twice.
  template <typename F>
  void ForEachDomain(F f) const {
    domains_.ForEach(f);
    image_.ForEachDomain(f);
  }

  // The built-in lists alone, made at the first call.
  static std::shared_ptr<const FilterLists> Builtin();

 private:
  // The bits of the name and its parents; *analysedEnd (when asked) where
  // the name's analysis ends: before its public suffix or the nearest
  // platform it is under.
  uint16_t LookUpPadded(const char* host, size_t n, size_t* analysedEnd) const;
  HostFacts AnalysedFacts(const char* host, size_t n) const;

  std::shared_ptr<const ImageBytes> imageBytes_;
  ListImage image_;
  StringTable domains_;
  KeywordMatcher keywords_;
  HostCache cache_;
};

// The whole of a file, at most maxBytes of it; false when it cannot be read.
bool ReadWholeFile(const std::string& path, size_t maxBytes, std::string* out);

}  // namespace qv
