#include "quorvane/listmapping.h"
#include "quorvane/widetext.h"

namespace quorvane {

namespace {

class MappedBytes : public qv::ImageBytes {
 public:
  MappedBytes(const void* view, size_t size) : view_(view), size_(size) {}
  ~MappedBytes() override {
    if (view_) UnmapViewOfFile(view_);
  }
  const uint8_t* data() const override { return static_cast<const uint8_t*>(view_); }
  size_t size() const override { return size_; }

 private:
  const void* view_;
  size_t size_;
};

// The most an image may be: far more than the lists need, and within what
// a 32-bit process can map.
constexpr ULONGLONG kMaxImageBytes = 256ull << 20;

}  // namespace

std::shared_ptr<const qv::ImageBytes> MapListImage(const std::string& path) {
  // Others may read it, and rename a newer one over it while it is mapped.
  const std::wstring wide = Wide(path);
  if (wide.empty()) return nullptr;
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER size;
  std::shared_ptr<const qv::ImageBytes> out;
  if (GetFileSizeEx(file, &size) && size.QuadPart >= 0 && static_cast<ULONGLONG>(size.QuadPart) <= kMaxImageBytes) {
    if (size.QuadPart == 0) {
      out = std::make_shared<MappedBytes>(nullptr, 0);  // no mapping of nothing: refused as empty
    } else {
      HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
      if (mapping) {
        const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
        // The view keeps the mapping and the file for as long as it lives.
        CloseHandle(mapping);
        if (view) out = std::make_shared<MappedBytes>(view, static_cast<size_t>(size.QuadPart));
      }
    }
  }
  CloseHandle(file);
  return out;
}

bool ListImageWatch::Changed(const std::string& path, std::shared_ptr<const qv::ImageBytes>* image) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  const std::wstring wide = Wide(path);
  const bool exists = !wide.empty() && GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &a);
  const ULONGLONG size = exists ? (ULONGLONG{a.nFileSizeHigh} << 32 | a.nFileSizeLow) : 0;
  const FILETIME written = exists ? a.ftLastWriteTime : FILETIME{};
  if (looked_ && exists == exists_ && size == size_ && written.dwLowDateTime == written_.dwLowDateTime &&
      written.dwHighDateTime == written_.dwHighDateTime)
    return false;
  looked_ = true;
  exists_ = exists;
  size_ = size;
  written_ = written;
  *image = exists ? MapListImage(path) : nullptr;
  return true;
}

}  // namespace quorvane
