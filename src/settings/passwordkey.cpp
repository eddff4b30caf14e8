/*
 * Derives PBKDF2-HMAC-SHA256 keys through bcrypt.dll functions that are looked up at run time
 * rather than linked. GetCng loads the library once into a function-local static.
 * DerivePasswordKey runs the derivation, and MakePasswordValue pairs it with a random salt and
 * formats the result. MatchStoredPassword treats a stored value that parses as a hash as a hash
 * and anything else as plain text. When any function is missing, hashing and deriving return
 * false.
 */
#include "settings/passwordkey.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <vector>

#include "framework/systemlibrary.h"
#include "settings/passwordhash.h"

namespace {
// bcrypt.dll from the system directory only, loaded once and kept.
struct Cng {
  using OpenFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
  using CloseFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, ULONG);
  using DeriveFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, PUCHAR, ULONG, ULONGLONG, PUCHAR,
                                     ULONG, ULONG);
  using RandomFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);
  // Each pointer stays null until it is found, and ok() needs all four.
  OpenFn open = nullptr;
  CloseFn close = nullptr;
  DeriveFn derive = nullptr;
  RandomFn random = nullptr;

  // If the DLL or any export is missing, the lookup is never retried, because the object is built
  // only once.
  Cng() {
    HMODULE dll = LoadSystemLibraryByPath(L"bcrypt.dll");
    if (!dll) return;
    open = reinterpret_cast<OpenFn>(reinterpret_cast<void*>(GetProcAddress(dll, "BCryptOpenAlgorithmProvider")));
    close = reinterpret_cast<CloseFn>(reinterpret_cast<void*>(GetProcAddress(dll, "BCryptCloseAlgorithmProvider")));
    derive = reinterpret_cast<DeriveFn>(reinterpret_cast<void*>(GetProcAddress(dll, "BCryptDeriveKeyPBKDF2")));
    random = reinterpret_cast<RandomFn>(reinterpret_cast<void*>(GetProcAddress(dll, "BCryptGenRandom")));
  }
  bool ok() const { return open && close && derive && random; }
};

// A function-local static is initialised once, and C++11 makes that first initialisation
// thread-safe.
const Cng& GetCng() {
  static const Cng cng;
  return cng;
}
}  // namespace

bool DerivePasswordKey(const char* password, size_t n, const unsigned char* salt, size_t saltLen,
                       unsigned iterations, unsigned char* out, size_t outLen) {
  const Cng& cng = GetCng();
  // The API takes ULONG lengths, so larger sizes are refused before the provider is opened.
  if (!cng.ok() || n > 0xFFFFFFFFu || saltLen > 0xFFFFFFFFu || outLen > 0xFFFFFFFFu) return false;
  BCRYPT_ALG_HANDLE alg = nullptr;
  // PBKDF2 needs a provider opened with the HMAC flag, so that SHA-256 serves as its HMAC.
  if (!BCRYPT_SUCCESS(cng.open(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG)))
    return false;
  // The API takes non-const buffers; it only reads them.
  // One spare byte, so that an empty password still has a buffer.
  std::vector<unsigned char> pw(n + 1, 0), s(saltLen + 1, 0);
  memcpy(pw.data(), password, n);
  memcpy(s.data(), salt, saltLen);
  const NTSTATUS st = cng.derive(alg, pw.data(), static_cast<ULONG>(n), s.data(), static_cast<ULONG>(saltLen),
                                 iterations, out, static_cast<ULONG>(outLen), 0);
  // Only the password copy is wiped; the salt buffer holds nothing secret.
  SecureZeroMemory(pw.data(), pw.size());
  // The provider is closed whatever the derive result was.
  cng.close(alg, 0);
  return BCRYPT_SUCCESS(st);
}

bool MakePasswordValue(const char* password, size_t n, std::string* value) {
  const Cng& cng = GetCng();
  if (!cng.ok()) return false;
  PasswordHash h;
  h.iterations = kPasswordHashIterations;
  // A null algorithm handle together with the system-preferred RNG flag fills the salt without
  // opening a provider.
  if (!BCRYPT_SUCCESS(cng.random(nullptr, h.salt, sizeof h.salt, BCRYPT_USE_SYSTEM_PREFERRED_RNG)) ||
      !DerivePasswordKey(password, n, h.salt, sizeof h.salt, h.iterations, h.hash, sizeof h.hash))
    return false;
  *value = FormatPasswordHash(h);
  return true;
}

PasswordMatch MatchStoredPassword(const char* entry, const char* stored) {
  PasswordHash h;
  // A value that parses as a hash is checked only as a hash.
  if (ParsePasswordHash(stored, strlen(stored), &h)) {
    unsigned char got[kPasswordHashBytes];
    // A derivation that fails counts as no match.
    return DerivePasswordKey(entry, strlen(entry), h.salt, sizeof h.salt, h.iterations, got, sizeof got) &&
                   SameBytes(got, h.hash, sizeof got)
               ? PasswordMatch::kHash
               : PasswordMatch::kNo;
  }
  // A plain value is compared byte for byte, so an empty stored value matches only an empty entry.
  return strcmp(entry, stored) == 0 ? PasswordMatch::kPlain : PasswordMatch::kNo;
}
