// The files the program holds are the ones in the tree, byte for byte.
#include "programs/songview/page_files.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace songentry {
namespace {

std::string source_file(const std::string& path) {
  std::ifstream in(std::string(SONGENTRY_SOURCE_DIR) + "/" + path,
                   std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(PageFiles, AreTheFilesOfTheTree) {
  const std::string page = source_file("src/programs/songview/page.html");
  const std::string abcjs = source_file("third_party/abcjs/abcjs-basic-min.js");
  ASSERT_FALSE(page.empty());
  ASSERT_GT(abcjs.size(), 100000U);
  EXPECT_TRUE(kPageHtml == page);
  EXPECT_TRUE(kAbcjsScript == abcjs);
  EXPECT_EQ(kAbcjsScript.rfind("/*! abcjs_basic v", 0), 0U);
}

}  // namespace
}  // namespace songentry
