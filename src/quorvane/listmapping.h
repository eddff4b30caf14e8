// The list image of the program folder, mapped read-only: every process
// that maps it shares its pages, and the filter looks names up in place.
// A newer image, written beside and renamed over, is mapped at the next
// look; a view in use stays valid until the last engine that reads it is
// gone.
#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "filter/listimage.h"

namespace quorvane {

class ListImageWatch {
 public:
  // Whether the file at path (UTF-8) is not what was looked at last time: it came,
  // went, or has another size or write time. Then *image is its new
  // mapping, or null when it is gone or cannot be mapped (an empty file is
  // mapped as no bytes, for the image reader to refuse).
  bool Changed(const std::string& path, std::shared_ptr<const qv::ImageBytes>* image);

 private:
  bool looked_ = false;
  bool exists_ = false;
  ULONGLONG size_ = 0;
  FILETIME written_ = {};
};

// The file mapped now; null when it cannot be opened or mapped.
std::shared_ptr<const qv::ImageBytes> MapListImage(const std::string& path);

}  // namespace quorvane
