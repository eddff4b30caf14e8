// The settings file and the list image as the service follows them: looked
// at a few times a second, read again only when the main file, its backup
// or the image changed (size or write time).
#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "filter/listimage.h"
#include "quorvane/listmapping.h"

namespace mgsvc {

class CSettingsWatch {
 public:
  // listDirectory: the program folder's lists (UTF-8), "" for none.
  explicit CSettingsWatch(std::string listDirectory) : listDirectory_(std::move(listDirectory)) {}

  // True when something changed since the last call (the first call always
  // is); then text() and image() are the new ones.
  bool Check();

  // The verified settings text (GBK, as stored): the main file's, or the
  // backup's when the main one cannot be read; empty when neither can.
  const std::string& text() const { return text_; }
  const std::shared_ptr<const qv::ImageBytes>& image() const { return image_; }
  const std::string& listDirectory() const { return listDirectory_; }

 private:
  struct Sig {
    bool exists = false;
    ULONGLONG size = 0;
    FILETIME written = {};
    bool operator==(const Sig& o) const {
      return exists == o.exists && size == o.size && written.dwLowDateTime == o.written.dwLowDateTime &&
             written.dwHighDateTime == o.written.dwHighDateTime;
    }
  };
  static Sig Stat(const wchar_t* path);

  std::string listDirectory_;
  bool looked_ = false;
  Sig main_, backup_;
  std::string text_;
  std::shared_ptr<const qv::ImageBytes> image_;
  quorvane::ListImageWatch imageWatch_;
};

}  // namespace mgsvc
