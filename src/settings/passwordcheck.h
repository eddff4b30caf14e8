// Checking an entered password against the stored one (passwordkey.h holds
// the stored form). Built on the settings record: a plain password of an
// older file that passes is stored again as its hash.
#pragma once

// The check of the prompt (and of anything else that guards the settings):
// entry must be the stored password, whole; when no settings file can be
// read, only the factory password passes. A plain stored password that
// passes is replaced by its hash in both files. The entry is compared as
// GBK bytes, the form the file has always kept; one GBK cannot hold passes
// no check.
bool CheckPassword(const wchar_t* entry);

// The old-password check of the password page: as CheckPassword, but when no
// settings file can be read the stored password counts as empty.
bool CheckOldPassword(const wchar_t* entry);
