// The filter's crypto over Windows CNG. It runs inside every program, so
// bcrypt.dll is loaded at run time from the system directory alone (never by
// bare name from a program's own folder), once per process; its algorithm
// providers are opened once and kept for the life of the process. Keys are
// made per call: no handle is shared between threads, so no lock is held
// while data is encrypted or decrypted. Any failure answers kUnavailable.
#include <windows.h>
#include <bcrypt.h>

#include <climits>
#include <cstring>

#include "filter/crypto.h"

namespace qv {
namespace {

// The status decrypt gives when the tag does not match. Aes128GcmOpen compares against it so it
// can answer kBadTag rather than kUnavailable.
constexpr LONG kStatusAuthTagMismatch = static_cast<LONG>(0xC000A002);

using OpenProviderFn = LONG(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
using SetPropertyFn = LONG(WINAPI*)(BCRYPT_HANDLE, LPCWSTR, PUCHAR, ULONG, ULONG);
using GenerateKeyFn = LONG(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_KEY_HANDLE*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG);
using CryptFn = LONG(WINAPI*)(BCRYPT_KEY_HANDLE, PUCHAR, ULONG, VOID*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG*, ULONG);
using DestroyKeyFn = LONG(WINAPI*)(BCRYPT_KEY_HANDLE);
using CreateHashFn = LONG(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG);
using HashDataFn = LONG(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using FinishHashFn = LONG(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using DestroyHashFn = LONG(WINAPI*)(BCRYPT_HASH_HANDLE);
using GenRandomFn = LONG(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);

// Holds the resolved entry points and the three open providers. Start writes it once, every later
// call reads it, and it may be used only when ready is true.
struct Cng {
  bool ready = false;
  GenerateKeyFn generateKey = nullptr;
  CryptFn encrypt = nullptr;
  CryptFn decrypt = nullptr;
  DestroyKeyFn destroyKey = nullptr;
  CreateHashFn createHash = nullptr;
  HashDataFn hashData = nullptr;
  FinishHashFn finishHash = nullptr;
  DestroyHashFn destroyHash = nullptr;
  GenRandomFn genRandom = nullptr;
  BCRYPT_ALG_HANDLE hmac = nullptr;
  BCRYPT_ALG_HANDLE ecb = nullptr;
  BCRYPT_ALG_HANDLE gcm = nullptr;
};

Cng g_cng;
// Guards Start, so concurrent first calls run it once and the others wait for it.
INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;

// The flag is understood where AddDllDirectory exists (Windows 8, or 7 with
// the loader update); elsewhere the full path from GetSystemDirectoryW.
HMODULE LoadBcrypt() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel && GetProcAddress(kernel, "AddDllDirectory"))
    return LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  wchar_t path[MAX_PATH];
  static const wchar_t kName[] = L"\\bcrypt.dll";
  const UINT n = GetSystemDirectoryW(path, MAX_PATH);
  // The name's 12 characters, terminator included, must fit after the directory; a 19-character
  // directory gives 31. A zero from GetSystemDirectoryW, or a result larger than the buffer, fails
  // this check.
  if (n == 0 || n + sizeof(kName) / sizeof(kName[0]) > MAX_PATH) return nullptr;
  // Copies the terminator along with the name.
  memcpy(path + n, kName, sizeof(kName));
  return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <typename T>
bool Find(HMODULE module, const char* name, T* out) {
  *out = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  // Goes through void* to turn the FARPROC into the typed pointer; false when the export is
  // missing.
  return *out != nullptr;
}

bool OpenAes(OpenProviderFn open, SetPropertyFn set, const wchar_t* mode, BCRYPT_ALG_HANDLE* out) {
  if (open(out, BCRYPT_AES_ALGORITHM, nullptr, 0) < 0) return false;
  // The chaining mode is set as a wide string, and its byte count includes the terminator.
  const ULONG bytes = static_cast<ULONG>((wcslen(mode) + 1) * sizeof(wchar_t));
  return set(*out, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(mode)), bytes, 0) >= 0;
}

// Once per process. The library and the providers stay for its life (a
// failed start keeps what it opened too: it is not tried again).
BOOL CALLBACK Start(PINIT_ONCE, PVOID, PVOID*) {
  HMODULE bcrypt = LoadBcrypt();
  // TRUE on failure too: InitOnceExecuteOnce then reports success, and Get decides by ready.
  if (!bcrypt) return TRUE;
  // Everything is gathered in a local Cng and copied to g_cng only at the end, so any early return
  // leaves g_cng.ready false.
  Cng c;
  OpenProviderFn open = nullptr;
  SetPropertyFn set = nullptr;
  if (!Find(bcrypt, "BCryptOpenAlgorithmProvider", &open) || !Find(bcrypt, "BCryptSetProperty", &set) ||
      !Find(bcrypt, "BCryptGenerateSymmetricKey", &c.generateKey) || !Find(bcrypt, "BCryptEncrypt", &c.encrypt) ||
      !Find(bcrypt, "BCryptDecrypt", &c.decrypt) || !Find(bcrypt, "BCryptDestroyKey", &c.destroyKey) ||
      !Find(bcrypt, "BCryptCreateHash", &c.createHash) || !Find(bcrypt, "BCryptHashData", &c.hashData) ||
      !Find(bcrypt, "BCryptFinishHash", &c.finishHash) || !Find(bcrypt, "BCryptDestroyHash", &c.destroyHash) ||
      !Find(bcrypt, "BCryptGenRandom", &c.genRandom))
    return TRUE;
  // The HMAC flag makes this SHA-256 provider take a key in createHash.
  if (open(&c.hmac, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG) < 0) return TRUE;
  // There are two AES providers: one fixed to ECB for single blocks and one fixed to GCM.
  if (!OpenAes(open, set, BCRYPT_CHAIN_MODE_ECB, &c.ecb) || !OpenAes(open, set, BCRYPT_CHAIN_MODE_GCM, &c.gcm))
    return TRUE;
  c.ready = true;
  g_cng = c;
  return TRUE;
}

const Cng* Get() {
  // Later callers return at once; a call made while Start is running waits for it to finish.
  if (!InitOnceExecuteOnce(&g_once, Start, nullptr, nullptr)) return nullptr;
  return g_cng.ready ? &g_cng : nullptr;
}

// CNG takes ULONG lengths, which are 32 bits on Windows, so a larger size_t is refused rather than
// cut.
bool Fits(size_t n) { return n <= ULONG_MAX; }

// A key for one call, destroyed with it.
class Key {
 public:
  // A failed generateKey leaves key_ null; each caller checks get() before using it.
  Key(const Cng* cng, BCRYPT_ALG_HANDLE alg, const uint8_t* secret, size_t length) : cng_(cng) {
    if (cng_->generateKey(alg, &key_, nullptr, 0, const_cast<PUCHAR>(secret), static_cast<ULONG>(length), 0) < 0)
      key_ = nullptr;
  }
  ~Key() {
    if (key_) cng_->destroyKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  BCRYPT_KEY_HANDLE get() const { return key_; }

 private:
  const Cng* cng_;
  BCRYPT_KEY_HANDLE key_ = nullptr;
};

BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO GcmInfo(const uint8_t* nonce, const uint8_t* aad, size_t aadLength,
                                              uint8_t* tag) {
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  memset(&info, 0, sizeof(info));
  info.cbSize = sizeof(info);
  info.dwInfoVersion = BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO_VERSION;
  info.pbNonce = const_cast<PUCHAR>(nonce);
  info.cbNonce = static_cast<ULONG>(kGcmNonceLength);
  // No associated data is passed as a null pointer with zero length.
  info.pbAuthData = aadLength ? const_cast<PUCHAR>(aad) : nullptr;
  info.cbAuthData = static_cast<ULONG>(aadLength);
  // The tag buffer is read when opening and written when sealing.
  info.pbTag = tag;
  info.cbTag = static_cast<ULONG>(kGcmTagLength);
  return info;
}

}  // namespace

// Answers kUnavailable when CNG did not start or a length does not fit in a ULONG. The key goes to
// createHash because the provider was opened for HMAC.
CryptoResult HmacSha256(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t length,
                        uint8_t out[kSha256Length]) {
  const Cng* cng = Get();
  if (!cng || !Fits(keyLength) || !Fits(length)) return CryptoResult::kUnavailable;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (cng->createHash(cng->hmac, &hash, nullptr, 0, const_cast<PUCHAR>(key), static_cast<ULONG>(keyLength), 0) < 0)
    return CryptoResult::kUnavailable;
  // hashData is skipped for empty data, and the hash handle is destroyed whether or not the steps
  // succeed.
  const bool ok = (length == 0 || cng->hashData(hash, const_cast<PUCHAR>(data), static_cast<ULONG>(length), 0) >= 0) &&
                  cng->finishHash(hash, out, static_cast<ULONG>(kSha256Length), 0) >= 0;
  cng->destroyHash(hash);
  return ok ? CryptoResult::kOk : CryptoResult::kUnavailable;
}

CryptoResult Aes128EncryptBlock(const uint8_t key[kAesKeyLength], const uint8_t in[kAesBlockLength],
                                uint8_t out[kAesBlockLength]) {
  const Cng* cng = Get();
  if (!cng) return CryptoResult::kUnavailable;
  // Fixed-size arguments need no Fits check. The key comes from the ECB provider with no IV, so
  // one block in gives one block out.
  Key k(cng, cng->ecb, key, kAesKeyLength);
  if (!k.get()) return CryptoResult::kUnavailable;
  ULONG done = 0;
  const LONG status = cng->encrypt(k.get(), const_cast<PUCHAR>(in), static_cast<ULONG>(kAesBlockLength), nullptr,
                                   nullptr, 0, out, static_cast<ULONG>(kAesBlockLength), &done, 0);
  // Success also needs exactly one block written.
  return status >= 0 && done == kAesBlockLength ? CryptoResult::kOk : CryptoResult::kUnavailable;
}

CryptoResult Aes128GcmOpen(const uint8_t key[kAesKeyLength], const uint8_t nonce[kGcmNonceLength],
                           const uint8_t* aad, size_t aadLength, const uint8_t* ciphertext, size_t length,
                           const uint8_t tag[kGcmTagLength], uint8_t* plaintext) {
  const Cng* cng = Get();
  if (!cng || !Fits(aadLength) || !Fits(length)) return CryptoResult::kUnavailable;
  Key k(cng, cng->gcm, key, kAesKeyLength);
  if (!k.get()) return CryptoResult::kUnavailable;
  // pbTag is a non-const pointer, so the caller's const tag is copied rather than handed over.
  uint8_t tagCopy[kGcmTagLength];
  memcpy(tagCopy, tag, sizeof(tagCopy));
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = GcmInfo(nonce, aad, aadLength, tagCopy);
  ULONG done = 0;
  const LONG status = cng->decrypt(k.get(), const_cast<PUCHAR>(ciphertext), static_cast<ULONG>(length), &info,
                                   nullptr, 0, plaintext, static_cast<ULONG>(length), &done, 0);
  if (status == kStatusAuthTagMismatch) return CryptoResult::kBadTag;
  // Any other failure, or a byte count other than the input's, gives kUnavailable.
  return status >= 0 && done == length ? CryptoResult::kOk : CryptoResult::kUnavailable;
}

CryptoResult Aes128GcmSeal(const uint8_t key[kAesKeyLength], const uint8_t nonce[kGcmNonceLength],
                           const uint8_t* aad, size_t aadLength, const uint8_t* plaintext, size_t length,
                           uint8_t* ciphertext, uint8_t tag[kGcmTagLength]) {
  const Cng* cng = Get();
  if (!cng || !Fits(aadLength) || !Fits(length)) return CryptoResult::kUnavailable;
  Key k(cng, cng->gcm, key, kAesKeyLength);
  if (!k.get()) return CryptoResult::kUnavailable;
  // Here the tag buffer is the caller's own, and encrypt fills it.
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = GcmInfo(nonce, aad, aadLength, tag);
  ULONG done = 0;
  const LONG status = cng->encrypt(k.get(), const_cast<PUCHAR>(plaintext), static_cast<ULONG>(length), &info,
                                   nullptr, 0, ciphertext, static_cast<ULONG>(length), &done, 0);
  return status >= 0 && done == length ? CryptoResult::kOk : CryptoResult::kUnavailable;
}

CryptoResult RandomBytes(uint8_t* out, size_t length) {
  const Cng* cng = Get();
  if (!cng || !Fits(length)) return CryptoResult::kUnavailable;
  // A null provider with BCRYPT_USE_SYSTEM_PREFERRED_RNG uses the system's generator, so no RNG
  // provider is opened. genRandom still comes from the loaded library.
  return cng->genRandom(nullptr, out, static_cast<ULONG>(length), BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0
             ? CryptoResult::kOk
             : CryptoResult::kUnavailable;
}

}  // namespace qv
