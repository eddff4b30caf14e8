// The list image of the program folder, replaced while a program runs: the
// library maps the newer one at its next look, and a damaged one leaves
// the built-in lists to block.
#include <gtest/gtest.h>

#include <string>

#include "filter/filterlists.h"
#include "filter/imagewriter.h"
#include "traffic.h"

using namespace qvtest;

namespace {

// The program folder the setup records, pointed at a folder of the test's
// while this lives; what was there before is put back.
class InstallDirAt {
 public:
  explicit InstallDirAt(const std::string& folder) {
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvenor", 0, nullptr, 0,
                        KEY_SET_VALUE | KEY_QUERY_VALUE | KEY_WOW64_64KEY, nullptr, &key_, nullptr) != ERROR_SUCCESS)
      return;
    char value[MAX_PATH] = {};
    DWORD size = sizeof value - 1, type = 0;
    had_ = RegQueryValueExA(key_, "InstallDir", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS;
    if (had_) before_.assign(value, size && !value[size - 1] ? size - 1 : size);
    ok_ = RegSetValueExA(key_, "InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                         static_cast<DWORD>(folder.size() + 1)) == ERROR_SUCCESS;
  }
  ~InstallDirAt() {
    if (!key_) return;
    if (had_)
      RegSetValueExA(key_, "InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(before_.c_str()),
                     static_cast<DWORD>(before_.size() + 1));
    else
      RegDeleteValueA(key_, "InstallDir");
    RegCloseKey(key_);
  }
  bool ok() const { return ok_; }

 private:
  HKEY key_ = nullptr;
  bool had_ = false, ok_ = false;
  std::string before_;
};

std::string ImageListing(const char* adultName) {
  qv::ImageWriter w;
  w.AddDomain(adultName, qv::kListAdult);
  qv::ImageModel m = {};
  m.unknownCost = 1500, m.numberCost = 800, m.limitHigh = m.limitMedium = 100000;
  w.SetModel(m);
  return w.Finish(1);
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(f);
  return ok && written == bytes.size();
}

// As an update does it: written beside, then put in its place. A file
// that programs have mapped cannot be deleted or renamed over, but it can
// be renamed: the one in use moves aside first, and goes once unmapped.
bool Replace(const std::string& path, const std::string& bytes) {
  const std::string fresh = path + ".new", old = path + ".old";
  DeleteFileA(old.c_str());
  return WriteBytes(fresh, bytes) && MoveFileA(path.c_str(), old.c_str()) && MoveFileA(fresh.c_str(), path.c_str());
}

bool Blocked(unsigned short port, const std::string& host) {
  Client c;
  if (c.Connect(port) != 0) return false;
  if (c.Send("GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n") != 0) return false;
  int err = 0;
  return c.Receive(12, &err) == "HTTP/1.1 403";
}

// Polls for up to three seconds; the library looks once a second.
bool Becomes(unsigned short port, const std::string& host, bool blocked) {
  for (ULONGLONG start = GetTickCount64(); GetTickCount64() - start < 3000; Sleep(50))
    if (Blocked(port, host) == blocked) return true;
  return false;
}

TEST(ListImage, AReplacedImageIsTakenUpAndADamagedOneLeavesTheBuiltInLists) {
  const std::string folder = ExeDirectory() + "\\qvlists-" + std::to_string(GetCurrentProcessId());
  const std::string image = folder + "\\lists\\lists.img";
  CreateDirectoryA(folder.c_str(), nullptr);
  CreateDirectoryA((folder + "\\lists").c_str(), nullptr);
  ASSERT_TRUE(WriteBytes(image, ImageListing("image-a.example")));
  Server server;
  const unsigned short port = server.port();
  UseSettings(SettingsWith("Enable adult filter:1\r\nAdult filter degree:3\r\n"));
  {
    InstallDirAt at(folder);
    ASSERT_TRUE(at.ok());
    EXPECT_TRUE(Becomes(port, "www.image-a.example", true)) << "the image in place";

    ASSERT_TRUE(Replace(image, ImageListing("image-b.example")));
    EXPECT_TRUE(Becomes(port, "www.image-b.example", true)) << "the newer image";
    EXPECT_FALSE(Blocked(port, "www.image-a.example"));

    std::string cut = ImageListing("image-c.example");
    cut.resize(cut.size() - 8);
    ASSERT_TRUE(Replace(image, cut));
    EXPECT_TRUE(Becomes(port, "www.image-b.example", false)) << "a damaged image";
    EXPECT_FALSE(Blocked(port, "www.image-c.example"));
    EXPECT_TRUE(Blocked(port, "www.beeg.com")) << "the built-in lists";
  }
  EXPECT_TRUE(Becomes(port, "www.beeg.com", true));
  DeleteFileA(image.c_str());
  DeleteFileA((image + ".old").c_str());
  RemoveDirectoryA((folder + "\\lists").c_str());
  RemoveDirectoryA(folder.c_str());
}

}  // namespace
