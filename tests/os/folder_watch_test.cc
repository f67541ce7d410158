// The folder's watch on a real folder: inotify's events as the names of
// the files that changed, and the folder itself gone and back.
#include "os/folder_watch.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace songentry {
namespace {

class FolderWatchTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/folder-watch-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
    std::string err;
    watch_ = watch_folder(folder_, &err);
    ASSERT_NE(watch_, nullptr) << err;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The names of the next change, or "quiet".
  std::vector<std::string> next() {
    std::vector<std::string> names;
    std::string err;
    const FolderWatch::Wait wait = watch_->wait(2000, &names, &err);
    EXPECT_NE(wait, FolderWatch::Wait::kFailed) << err;
    if (wait == FolderWatch::Wait::kQuiet) return {"quiet"};
    return names;
  }
  static bool holds(const std::vector<std::string>& names,
                    const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }

  std::string folder_;
  std::unique_ptr<FolderWatch> watch_;
};

TEST_F(FolderWatchTest, NamesTheFilesWrittenReplacedAndMoved) {
  std::ofstream(folder_ + "/SONG1.DAT", std::ios::app) << "C";
  EXPECT_TRUE(holds(next(), "SONG1.DAT"));
  std::ofstream(folder_ + "/new", std::ios::app) << "D";
  std::filesystem::rename(folder_ + "/new", folder_ + "/SONG1.DAT");
  const std::vector<std::string> replaced = next();
  EXPECT_TRUE(holds(replaced, "SONG1.DAT"));
  std::filesystem::rename(folder_ + "/SONG1.DAT", folder_ + "/away");
  EXPECT_TRUE(holds(next(), "SONG1.DAT"));
  std::vector<std::string> names;
  std::string err;
  EXPECT_EQ(watch_->wait(0, &names, &err), FolderWatch::Wait::kQuiet);
}

TEST_F(FolderWatchTest, TheFolderGoneIsToldAndWatchedAgainWhenBack) {
  std::filesystem::remove_all(folder_);
  EXPECT_TRUE(holds(next(), ""));
  std::filesystem::create_directory(folder_);
  EXPECT_EQ(next(), std::vector<std::string>{""});  // watched again
  std::ofstream(folder_ + "/SONG1.DAT") << "C";
  EXPECT_TRUE(holds(next(), "SONG1.DAT"));
}

// The look tells apart what a watch might miss: a write, a replacement
// of the same size, a file moved away.
TEST_F(FolderWatchTest, TheLookChangesWithTheFile) {
  const std::string path = folder_ + "/SONG1.DAT";
  EXPECT_EQ(file_look(path), "missing");
  std::ofstream(path) << "C";
  const std::string first = file_look(path);
  std::ofstream(path, std::ios::app) << "D";
  const std::string written = file_look(path);
  EXPECT_NE(written, first);
  std::ofstream(folder_ + "/new") << "EF";
  std::filesystem::rename(folder_ + "/new", path);
  EXPECT_NE(file_look(path), written);
  EXPECT_EQ(file_look(path), file_look(path));
  std::filesystem::rename(path, folder_ + "/away");
  EXPECT_EQ(file_look(path), "missing");
}

}  // namespace
}  // namespace songentry
