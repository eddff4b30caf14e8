#include "service/settingswatch.h"

#include <vector>

#include "settings/settingsfile.h"

namespace mgsvc {

CSettingsWatch::Sig CSettingsWatch::Stat(const wchar_t* path) {
  Sig s;
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (GetFileAttributesExW(path, GetFileExInfoStandard, &a)) {
    s.exists = true;
    s.size = ULONGLONG{a.nFileSizeHigh} << 32 | a.nFileSizeLow;
    s.written = a.ftLastWriteTime;
  }
  return s;
}

bool CSettingsWatch::Check() {
  wchar_t mainPath[kPathSize] = {}, backupPath[kPathSize] = {};
  if (!GetMainSettingsPath(mainPath) || !GetBackupSettingsPath(backupPath)) return false;
  const std::string imagePath = listDirectory_.empty() ? std::string() : listDirectory_ + "\\" + qv::kListImageFile;
  const bool imageChanged = imageWatch_.Changed(imagePath, &image_);
  const Sig mainSig = Stat(mainPath), backupSig = Stat(backupPath);
  if (looked_ && !imageChanged && mainSig == main_ && backupSig == backup_) return false;
  // Read only: a damaged main file is the control program's to mend.
  std::vector<char> buffer(kSettingsCapacity + 1, '\0');
  if (ReadSettingsFileOnly(mainPath, buffer.data(), kSettingsCapacity) ||
      ReadSettingsFileOnly(backupPath, buffer.data(), kSettingsCapacity)) {
    text_.assign(buffer.data());
  } else if ((mainSig.exists || backupSig.exists) && looked_) {
    // Caught in the middle of a save: the rules read last hold, and the
    // files are read again at the next look rather than taken for none.
    return imageChanged;
  } else {
    text_.clear();
  }
  looked_ = true;
  main_ = mainSig;
  backup_ = backupSig;
  return true;
}

}  // namespace mgsvc
