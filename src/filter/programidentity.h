// Programs known by what their files say they are: the version information
// that a renamed or copied program keeps. The library reads it with the
// platform; the engine only compares it.
#pragma once
#include <string>
#include <vector>

namespace qv {

// Texts of a program file's version resource (UTF-8); any may be empty.
struct ProgramIdentity {
  std::string originalName;  // OriginalFilename
  std::string internalName;  // InternalName
  std::string product;       // ProductName
};

// Reads a program file's version information; false when the file has none
// or it cannot be read. Given to the engine in its Environment.
using IdentifyFn = bool (*)(const std::string& path, ProgramIdentity* out);

// The product and original file name compared, both ASCII lower case and
// joined; empty when either is missing, so that a file that says too little
// never stands for another.
std::string ProductKey(const ProgramIdentity& id);

// The products of the forbidden programs' files, by ProductKey.
class ProductSet {
 public:
  void Add(const ProgramIdentity& id);
  bool Has(const ProgramIdentity& id) const;
  bool empty() const { return keys_.empty(); }

 private:
  std::vector<std::string> keys_;
};

// Whether the identity names one of the chat programs (file names such as
// "qq.exe", lower case): its original or internal name is that name, with or
// without ".exe", whatever the case.
bool NamesChatProgram(const ProgramIdentity& id, const std::vector<std::string>& chatNames);

}  // namespace qv
