#include "filter/sitelists.h"

#include <cstring>

#include "filter/textnorm.h"
#include "settings/settingstext.h"

namespace qv {

namespace {

// The web versions of the chat programs the chat page offers. A name
// covers every name under it, so the servers a web version talks to under
// its own name (webpush.wx.qq.com, zws2.web.telegram.org) are covered too.
// The QQ and WeChat programs' other sites (qq.com, mp.weixin.qq.com
// articles) stay open: they are no chat.
const char* const kWeChat[] = {"wx.qq.com",       "wx2.qq.com",       "wx8.qq.com", "web.wechat.com",
                               "web2.wechat.com", "filehelper.weixin.qq.com", "szfilehelper.weixin.qq.com",
                               nullptr};
const char* const kDingTalk[] = {"im.dingtalk.com", nullptr};
const char* const kDiscord[] = {"discord.com", "discordapp.com", "discord.gg", "discordapp.net", "discord.media",
                                nullptr};
const char* const kTelegram[] = {"web.telegram.org", "webk.telegram.org", "webz.telegram.org", "weba.telegram.org",
                                 nullptr};
const char* const kWhatsApp[] = {"web.whatsapp.com", nullptr};
const char* const kQq[] = {"w.qq.com", "web2.qq.com", "webqq.qq.com", nullptr};
const char* const kIcq[] = {"web.icq.com", nullptr};
const char* const kMsn[] = {"webmessenger.msn.com", nullptr};
const char* const kSkype[] = {"web.skype.com", nullptr};
const char* const kGoogleTalk[] = {"talkgadget.google.com", "hangouts.google.com", "chat.google.com", nullptr};

const struct {
  const char* exe;
  const char* const* hosts;
} kChatWeb[] = {
    {"wechat.exe", kWeChat},     {"weixin.exe", kWeChat},     {"dingtalk.exe", kDingTalk},
    {"discord.exe", kDiscord},   {"telegram.exe", kTelegram}, {"whatsapp.exe", kWhatsApp},
    {"qq.exe", kQq},             {"icq.exe", kIcq},           {"icqlite.exe", kIcq},
    {"msmsgs.exe", kMsn},        {"skype.exe", kSkype},       {"googletalk.exe", kGoogleTalk},
};

}  // namespace

const char* const* ChatWebHosts(const std::string& exeName) {
  for (const auto& c : kChatWeb)
    if (exeName == c.exe) return c.hosts;
  return nullptr;
}

void SiteLists::Add(const std::string& name, uint16_t mark) {
  // Stored in the form the parsers give a host; a leading "." or "*."
  // (names under it) means the same as the name itself.
  size_t from = 0;
  if (name.compare(0, 2, "*.") == 0) from = 2;
  else if (!name.empty() && name[0] == '.') from = 1;
  char host[kMaxHostLength + 1];
  const size_t n = NormalizeHost(name.data() + from, name.size() - from, host);
  if (n) names_.Insert(HashBytes(host, n), host, n, mark);
}

void SiteLists::Load(const char* text, const std::vector<std::string>& chatNames) {
  names_ = StringTable();
  if (text) {
    for (const std::string& name : FindLineValues(text, kKeyAllowedSite)) Add(name, kAllowed);
    for (const std::string& name : FindLineValues(text, kKeyBlockedSite)) Add(name, kBlocked);
  }
  for (const std::string& exe : chatNames)
    if (const char* const* hosts = ChatWebHosts(exe))
      for (; *hosts; ++hosts) Add(*hosts, kChatWeb);
}

uint16_t SiteLists::Find(const char* host, size_t n) const {
  uint16_t marks = 0;
  for (size_t at = 0; n > 0 && at < n;) {
    marks |= names_.Find(HashBytes(host + at, n - at), host + at, n - at);
    const void* dot = memchr(host + at, '.', n - at);
    if (!dot) break;
    at = static_cast<size_t>(static_cast<const char*>(dot) - host) + 1;
  }
  return marks;
}

uint16_t SiteLists::Judge(const Context& c, Verdict* v, void* httpSpace, HttpRequest** http, bool* read) const {
  *read = false;
  if (empty() || !c.data || c.dataLength == 0) return 0;
  *http = ReadCarriedHost(c, v, httpSpace);
  *read = true;
  return Find(v->host.c_str(), v->host.size());
}

void SiteLists::ForgetName(Verdict* v) {
  v->host.clear();
  v->carrier = Carrier::kNone;
  v->dnsType = 0;
}

}  // namespace qv
