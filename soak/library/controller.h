// The life around the traffic: the settings saved every few seconds with
// the rules flipping, the list image replaced twice, the real clock passing
// the window's end, and the fake clock of the budget counting minutes until
// the budget is used and then a new day. Each change goes to the timeline.
#pragma once
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "plan.h"
#include "timeline.h"

namespace soak {

class Controller {
 public:
  Controller(const Plan& plan, Timeline* timeline);
  ~Controller();
  // Installs the image, the account, the clock and the first settings.
  bool Start(std::string* error);
  void Stop();  // and puts back what it changed

  long saves() const { return saves_; }
  long imageReplacements() const { return replaced_; }
  long imageFailures() const { return replaceFailed_; }
  // Milliseconds after the start at which the window's end passes; -1: never.
  long long windowEndMs() const { return windowEndMs_; }

 private:
  void Run();
  void Save(int text);
  bool ReplaceImage();

  const Plan& plan_;
  Timeline* timeline_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  ULONGLONG start_ = 0;
  long long windowEndMs_ = -1;
  State state_;
  long saves_ = 0, replaced_ = 0, replaceFailed_ = 0;
  std::string imageBytes_, imagePath_;
  HKEY key_ = nullptr;
  bool hadDir_ = false;
  std::string dirBefore_;
};

}  // namespace soak
