/*
 * Holds the built-in lists as newline-separated text. Each entry carries its own trailing "\n", so
 * the adjacent literals join into one string and no two entries fuse. A missing "\n" would make
 * two neighbours read as one name. The header declares these arrays extern and without a size, so
 * other files cannot take their sizeof and must stop at the terminating NUL. Including that header
 * here is what gives these const arrays external linkage; without it they would be internal and
 * unresolved elsewhere.
 */
#include "filter/builtinlists.h"

namespace qv {

// Most entries are registered domain names, but the last four are bare single labels with no dot.
const char kBuiltinAdultDomains[] =
    "pornhub.com\n" "xvideos.com\n" "xhamster.com\n" "xnxx.com\n" "redtube.com\n"
    "youporn.com\n" "tube8.com\n" "spankbang.com\n" "brazzers.com\n" "onlyfans.com\n"
    "chaturbate.com\n" "livejasmin.com\n" "stripchat.com\n" "bongacams.com\n" "cam4.com\n"
    "myfreecams.com\n" "porn.com\n" "adultfriendfinder.com\n" "playboy.com\n" "hustler.com\n"
    "penthouse.com\n" "eporner.com\n" "tnaflix.com\n" "motherless.com\n" "nhentai.net\n"
    "rule34.xxx\n" "e-hentai.org\n" "literotica.com\n" "beeg.com\n" "youjizz.com\n"
    "4tube.com\n" "drtuber.com\n" "txxx.com\n" "hqporner.com\n" "porntrex.com\n"
    "sunporno.com\n" "91porn.com\n" "javhd.com\n" "fapster.xxx\n" "xxx\n"
    "adult\n" "porn\n" "sex\n";

// Weights against the limits: 60 blocks at the high degree, 120 at medium.
const char kBuiltinAdultKeywords[] =
    "porn 60\n" "porno 20\n" "xxx 40\n" "hentai 60\n" "xvideo 60\n" "pornstar 30\n"
    "sex 30\n" "sexy 10\n" "nude 40\n" "naked 30\n" "nsfw 40\n" "erotic 40\n"
    "camgirl 60\n" "milf 60\n" "fetish 40\n" "bdsm 60\n" "escort 30\n" "hardcore 40\n"
    "adult 20\n" "webcam 10\n" "seqing 60\n" "huangse 40\n" "chengren 30\n"
    "\xe8\x89\xb2\xe6\x83\x85 60\n"  // "色情" in UTF-8, as a percent-encoded URL carries it
    "\xc9\xab\xc7\xe9 60\n"          // the same in GBK
    "\xe6\x88\x90\xe4\xba\xba 30\n"  // "成人", UTF-8
    "\xb3\xc9\xc8\xcb 30\n"          // GBK
    // Harmless words that hold a scored one.
    "essex -30\n" "sussex -30\n" "middlesex -30\n" "wessex -30\n" "sextant -30\n"
    "sextet -30\n" "sexton -30\n" "unisex -30\n" "adulteducation -20\n";

// Some entries name a subdomain rather than a whole registered name, so they cover only that part
// of their owner's site.
const char kBuiltinPopupHosts[] =
    "doubleclick.net\n" "googlesyndication.com\n" "googleadservices.com\n" "adservice.google.com\n"
    "popads.net\n" "popcash.net\n" "propellerads.com\n" "adsterra.com\n" "exoclick.com\n"
    "juicyads.com\n" "trafficjunky.net\n" "adnxs.com\n" "taboola.com\n" "outbrain.com\n"
    "mgid.com\n" "revcontent.com\n" "zedo.com\n" "adf.ly\n" "onclickads.net\n" "clickadu.com\n"
    "hilltopads.net\n" "popunder.net\n" "cpro.baidu.com\n" "pos.baidu.com\n" "tanx.com\n"
    "mmstat.com\n" "union.sogou.com\n" "cnzz.com\n" "adsame.com\n" "allyes.com\n";

// Like the popup list, it mixes whole registered names with single subdomains of larger sites.
const char kBuiltinVideoHosts[] =
    "youtube.com\n" "youtu.be\n" "googlevideo.com\n" "youku.com\n" "iqiyi.com\n" "bilibili.com\n"
    "bilivideo.com\n" "v.qq.com\n" "video.qq.com\n" "tudou.com\n" "mgtv.com\n" "le.com\n"
    "pptv.com\n" "douyin.com\n" "tiktok.com\n" "kuaishou.com\n" "twitch.tv\n" "ttvnw.net\n"
    "netflix.com\n" "nflxvideo.net\n" "vimeo.com\n" "vimeocdn.com\n" "dailymotion.com\n"
    "hulu.com\n" "music.163.com\n" "y.qq.com\n" "kugou.com\n" "kuwo.cn\n" "spotify.com\n"
    "soundcloud.com\n" "ximalaya.com\n" "huya.com\n" "douyu.com\n";

// The public resolvers' DNS-over-HTTPS names and addresses that browsers
// and systems offer; the list file adds the many smaller ones.
const char kBuiltinDohHosts[] =
    "dns.google\n" "dns.google.com\n" "8.8.8.8\n" "8.8.4.4\n" "cloudflare-dns.com\n"
    "one.one.one.one\n" "1dot1dot1dot1.cloudflare-dns.com\n" "1.1.1.1\n" "1.0.0.1\n"
    "dns.quad9.net\n" "dns9.quad9.net\n" "dns10.quad9.net\n" "dns11.quad9.net\n" "9.9.9.9\n"
    "149.112.112.112\n" "doh.opendns.com\n" "doh.familyshield.opendns.com\n" "dns.adguard.com\n"
    "dns.adguard-dns.com\n" "family.adguard-dns.com\n" "unfiltered.adguard-dns.com\n" "dns.nextdns.io\n"
    "doh.cleanbrowsing.org\n" "doh.mullvad.net\n" "dns.mullvad.net\n" "doh.pub\n" "doh.360.cn\n"
    "dns.alidns.com\n" "223.5.5.5\n" "223.6.6.6\n" "dns.twnic.tw\n" "doh.dns.sb\n"
    "dns.controld.com\n" "freedns.controld.com\n" "doh.libredns.gr\n" "dns.switch.ch\n";

// The VPN services children find first, free ones above all; the list file
// adds thousands more.
const char kBuiltinVpnHosts[] =
    "hotspotshield.com\n" "protonvpn.com\n" "windscribe.com\n" "tunnelbear.com\n" "hide.me\n"
    "urban-vpn.com\n" "vpnbook.com\n" "zenmate.com\n" "touchvpn.net\n" "setupvpn.com\n" "browsec.com\n"
    "hola.org\n" "betternet.co\n" "psiphon.ca\n" "getlantern.org\n" "ultrasurf.us\n" "vpngate.net\n"
    "letsvpn.world\n" "expressvpn.com\n" "nordvpn.com\n" "surfshark.com\n" "cyberghostvpn.com\n"
    "privateinternetaccess.com\n" "hidemyass.com\n";

}  // namespace qv
