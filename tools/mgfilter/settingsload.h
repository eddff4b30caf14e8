// What the engine is loaded with: the settings text (from a file, plain or
// as the program stores it, or a fresh install's with the adult filter on),
// the program, the time and the list folder.
#pragma once
#include <string>

#include "filter/engine.h"

namespace mgfilter {

// The program judged when none is given.
extern const char kDefaultProgram[];

// A fresh install's settings with "Enable adult filter:1".
std::string DefaultSettingsText();

// The settings text of the file at path, told apart by its bytes: the
// stored form (scrambled, with its checksum) or plain "Key:value" lines,
// whose LF line ends become CR LF as the stored text has them. False, with
// what is wrong in *error, when it cannot be read or is neither.
bool LoadSettingsFile(const std::string& path, std::string* text, std::string* error);
// The same over the bytes of a file.
bool SettingsFromBytes(const std::string& bytes, std::string* text, std::string* error);

// The time when none is given: Wednesday 7 January 2026, 12:00:00.
qv::LocalTime DefaultTime();
// "YYYY-MM-DD HH:MM:SS", its weekday worked out from the date; false when
// it is not that or no such date or time.
bool ParseLocalTime(const std::string& text, qv::LocalTime* out);

// The repository's list folder, as the build compiled it in.
std::string DefaultListFolder();
// The image `make lists` builds, as the build compiled its path in.
std::string DefaultImageFile();

// The surroundings of a 64-bit Windows host with the product installed in
// its usual folder: %VAR% expansion, the Windows folder and the control
// program; list files from folder.
qv::Environment ToolEnvironment(const std::string& listFolder);

}  // namespace mgfilter

namespace mgfilter {

// Loads engine with the settings of settingsFile (the default text when
// empty; GBK, turned into UTF-8 for the engine), the lists of listFolder and the list image imageFile (empty:
// lists.img of the folder when there is one, else DefaultImageFile();
// "none": no image). False, with "FILE: what is wrong" in *error, when the
// file, the folder or the image cannot be used.
// The settings of settingsFile (the default text when empty) in UTF-8, as
// the engine takes them.
bool LoadSettingsUtf8(const std::string& settingsFile, std::string* utf8, std::string* error);
// The surroundings for listFolder, which must be a folder that can be
// read, and the image file to use ("none": no image) for imageFile as
// LoadEngine takes it.
bool ListFolderEnvironment(const std::string& listFolder, const std::string& imageFile, qv::Environment* env,
                           std::string* image, std::string* error);

bool LoadEngine(const std::string& settingsFile, const std::string& listFolder, const std::string& imageFile,
                qv::Engine* engine, std::string* error);

}  // namespace mgfilter
