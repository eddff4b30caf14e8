// Files named in any language, opened by their UTF-8 path: on Windows through
// the wide call, whatever the code page (a Korean name has no GBK form).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "filter/utf8file.h"
#include "testutil.h"

namespace {

TEST(Utf8File, WrittenAndReadBackByItsUtf8Name) {
  TempDir dir;
  for (const char* name : {u8"名单.txt", u8"게임.txt", u8"\U0001F600.txt", "plain.txt"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    FILE* out = qv::OpenUtf8(path, "wb");
    ASSERT_NE(out, nullptr);
    fputs("x.example\n", out);
    fclose(out);
    FILE* in = qv::OpenUtf8(path, "rb");
    ASSERT_NE(in, nullptr);
    char line[32] = {};
    EXPECT_NE(fgets(line, sizeof line, in), nullptr);
    fclose(in);
    EXPECT_STREQ(line, "x.example\n");
  }
  // Two names that differ only beyond ASCII are two files.
  const std::string other = dir.file(u8"게임게임.txt");
  EXPECT_EQ(qv::OpenUtf8(other, "rb"), nullptr);
}

#ifdef _WIN32
TEST(Utf8File, BytesThatAreNoUtf8OpenNothing) {
  TempDir dir;
  for (const char* name : {"\xC0\xAF.txt", "\xED\xA0\x80.txt", "\xE6\xB8.txt", "\xD3\xCE\xCF\xB7.txt"}) {
    FILE* f = qv::OpenUtf8(dir.file(name), "wb");
    EXPECT_EQ(f, nullptr) << name;
    if (f) fclose(f);
  }
}
#endif

}  // namespace
