// The short names of the reasons and the page a blocked plain HTTP request
// is answered with.
#include "filter/engine.h"
#include "filter/textnorm.h"

namespace qv {

const char* ReasonName(Reason reason) {
  switch (reason) {
    case Reason::kNone: return "none";
    case Reason::kTime: return "time";
    case Reason::kProgram: return "program";
    case Reason::kChat: return "chat";
    case Reason::kAdult: return "adult";
    case Reason::kPopup: return "popup";
    case Reason::kFlash: return "flash";
    case Reason::kVideo: return "video";
    case Reason::kBypass: return "bypass";
    case Reason::kSafeSearch: return "safesearch";
    case Reason::kSite: return "site";
    case Reason::kBudget: return "budget";
    case Reason::kPause: return "pause";
  }
  return "none";
}

std::string Engine::BlockPage(const Verdict& verdict) {
  const char* why;
  switch (verdict.reason) {
    case Reason::kTime: why = "\xcf\xd6\xd4\xda\xb2\xbb\xca\xc7\xd4\xca\xd0\xed\xc9\xcf\xcd\xf8\xb5\xc4\xca\xb1\xbc\xe4"; break;
    case Reason::kProgram: why = "\xb4\xcb\xb3\xcc\xd0\xf2\xb2\xbb\xd4\xca\xd0\xed\xca\xb9\xd3\xc3\xcd\xf8\xc2\xe7"; break;
    case Reason::kChat: why = "\xc1\xc4\xcc\xec\xb9\xa4\xbe\xdf\xb2\xbb\xd4\xca\xd0\xed\xca\xb9\xd3\xc3\xcd\xf8\xc2\xe7"; break;
    case Reason::kAdult: why = "\xbb\xc6\xc9\xab\xc4\xda\xc8\xdd\xcd\xf8\xd2\xb3"; break;
    case Reason::kPopup: why = "\xb5\xaf\xb3\xf6\xb4\xb0\xbf\xda\xbb\xf2\xb9\xe3\xb8\xe6"; break;
    case Reason::kFlash: why = "Flash(\xb6\xaf\xbb\xad)"; break;
    case Reason::kVideo: why = "\xd4\xda\xcf\xdf\xca\xd3\xd2\xf4\xc6\xb5"; break;
    case Reason::kBypass: why = "\xc8\xc6\xb9\xfd\xb9\xfd\xc2\xcb(\xbc\xd3\xc3\xdc" "DNS\xb5\xc8)"; break;
    case Reason::kSite: why = "\xbc\xd2\xb3\xa4\xbd\xfb\xd6\xb9\xb5\xc4\xcd\xf8\xd5\xbe"; break;
    // "Today's time online is used up"; "the parent paused the Internet"
    case Reason::kBudget: why = "\xbd\xf1\xcc\xec\xb5\xc4\xc9\xcf\xcd\xf8\xca\xb1\xbc\xe4\xd2\xd1\xd3\xc3\xcd\xea"; break;
    case Reason::kPause: why = "\xbc\xd2\xb3\xa4\xd4\xdd\xcd\xa3\xc1\xcb\xc9\xcf\xcd\xf8"; break;
    default: why = "\xbc\xd2\xb3\xa4\xb5\xc4\xc9\xe8\xd6\xc3"; break;
  }
  // The host came from the network: only the bytes a host name may hold go
  // into the page, so no markup can.
  std::string host;
  for (char ch : verdict.host) {
    const char c = AsciiLower(ch);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_') host += c;
  }
  if (host.size() > kMaxHostLength) host.resize(kMaxHostLength);

  std::string body =
      "<!DOCTYPE html>\r\n<html><head><meta charset=\"gbk\"><title>"
      "\xcd\xf8\xd2\xb3\xd2\xd1\xb1\xbb\xd7\xe8\xd6\xb9"  // page blocked
      "</title></head>\r\n<body style=\"font-family:sans-serif;margin:3em\">\r\n<h1>"
      "\xb4\xcb\xcd\xf8\xd2\xb3\xd2\xd1\xb1\xbb\xd7\xe8\xd6\xb9"  // this page is blocked
      "</h1>\r\n<p>"
      "\xbc\xd2\xb3\xa4\xb5\xc4\xc9\xcf\xcd\xf8\xc9\xe8\xd6\xc3\xb2\xbb\xd4\xca\xd0\xed\xb4\xf2\xbf\xaa"
      "\xb4\xcb\xcd\xf8\xd2\xb3\xa1\xa3"  // the parent's settings do not allow it
      "</p>\r\n<p>"
      "\xd4\xad\xd2\xf2\xa3\xba";  // reason:
  body += why;
  body += "</p>\r\n";
  if (!host.empty()) {
    body += "<p>\xcd\xf8\xd6\xb7\xa3\xba";  // address:
    body += host;
    body += "</p>\r\n";
  }
  body += "</body></html>\r\n";

  std::string page =
      "HTTP/1.1 403 Forbidden\r\n"
      "Content-Type: text/html; charset=GBK\r\n"
      "Cache-Control: no-store\r\n"
      "Connection: close\r\n"
      "Content-Length: ";
  page += std::to_string(body.size());
  page += "\r\n\r\n";
  page += body;
  return page;
}

}  // namespace qv
