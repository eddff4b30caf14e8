#include "mgfilter/gbktext.h"

#include <iconv.h>

#include <cerrno>

namespace mgfilter {

bool GbkToUtf8(const std::string& gbk, std::string* utf8) {
  utf8->clear();
  if (gbk.empty()) return true;
  // Windows' code page 936, with the euro sign at 0x80 as it has it.
  iconv_t cd = iconv_open("UTF-8", "CP936");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string out(gbk.size() * 2 + 16, '\0');  // a GBK character is two bytes, in UTF-8 at most three
  char* in = const_cast<char*>(gbk.data());
  size_t inLeft = gbk.size();
  char* to = &out[0];
  size_t toLeft = out.size();
  const size_t rc = iconv(cd, &in, &inLeft, &to, &toLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1) || inLeft != 0) return false;
  out.resize(out.size() - toLeft);
  utf8->swap(out);
  return true;
}

}  // namespace mgfilter
