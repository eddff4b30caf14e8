// A view of the screenshot tours: the program is let paint, then the script
// of `make screenshots` is asked to capture the screen ("<name>.want" into
// the folder shared with it) and answers with "<name>.done".
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "e2edriver.h"
#include "testutil.h"

namespace e2e {

inline void Shoot(const std::string& dir, const std::string& name, const Program& program) {
  program.WaitForIdle(3000);
  Sleep(400);
  const std::string want = dir + "\\" + name + ".want";
  const std::string done = dir + "\\" + name + ".done";
  ASSERT_TRUE(WriteFileBytes(want, name));
  const DWORD start = GetTickCount();
  while (!FileIsThere(done)) {
    ASSERT_LT(GetTickCount() - start, 30000u) << "no capture for " << name;
    Sleep(50);
  }
  std::printf("shot %s\n", name.c_str());
}

}  // namespace e2e
