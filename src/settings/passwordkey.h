// A password's stored form: a salted PBKDF2-HMAC-SHA256 hash from the
// system's bcrypt.dll, made for a new password and matched against an entry.
// Hashing takes about 50 ms: only the prompt, the password page and an
// uninstaller come here, never an accessor.
#pragma once
#include <cstddef>
#include <string>

// PBKDF2-HMAC-SHA256 of the n bytes of password into outLen bytes.
bool DerivePasswordKey(const char* password, size_t n, const unsigned char* salt, size_t saltLen,
                       unsigned iterations, unsigned char* out, size_t outLen);

// The value a new password is stored as (FormatPasswordHash with a fresh
// random salt). False when the system cannot hash; nothing is stored then.
bool MakePasswordValue(const char* password, size_t n, std::string* value);

enum class PasswordMatch { kNo, kHash, kPlain };
// entry against a stored "Password:" value: a hash value by hashing entry
// with its salt and count, any other value as a plain password from an older
// file, byte for byte.
PasswordMatch MatchStoredPassword(const char* entry, const char* stored);
