// The file replacement on real files in a temporary folder: how links are
// followed, what the new file takes from the old one, and that a
// replacement ended early or refused leaves the folder as it was.
#include "os/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace songentry {
namespace {

// A new folder, removed with what it holds; the test works inside it.
class FileReplacementTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "replacement-XXXXXX")
            .string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string at(const std::string& name) const { return folder_ + "/" + name; }

  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(at(name), std::ios::binary) << bytes;
  }

  std::optional<std::string> read(const std::string& name) const {
    std::ifstream in(at(name), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Every name in the folder and its subfolders, relative to it.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(folder_)) {
      found.insert(entry.path().lexically_relative(folder_).string());
    }
    return found;
  }

  struct stat stat_of(const std::string& name) const {
    struct stat st = {};
    EXPECT_EQ(::stat(at(name).c_str(), &st), 0) << name;
    return st;
  }

  // Replaces the file at `name` (links followed) with `bytes`, as the
  // programs do; with `owned_later`, the new file is given the old one's
  // ownership after its bytes, as a staged song file is.
  FileReplacement::Placed replace(const std::string& name,
                                  const std::string& bytes,
                                  bool owned_later = false) const {
    std::string target = at(name);
    int error = 0;
    EXPECT_TRUE(follow_links(&target, &error)) << std::strerror(error);
    struct stat st = {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    const FileOwnership kept = ownership_of(st);
    std::unique_ptr<FileReplacement> file =
        FileReplacement::begin(target, exists && !owned_later ? &kept : nullptr,
                               ".test.XXXXXX", &error);
    EXPECT_NE(file, nullptr) << std::strerror(error);
    std::string why;
    if (file == nullptr) return FileReplacement::Placed::kFailed;
    if (!file->write(bytes, &why) ||
        (exists && owned_later && !file->take_ownership(kept, &why)) ||
        !file->flush(&why)) {
      ADD_FAILURE() << why;
      return FileReplacement::Placed::kFailed;
    }
    return file->put_in_place(&why);
  }

  // The body of NewFileTakesTheNameModeAndOwnerOfTheOld.
  void takes_name_mode_and_owner(bool owned_later);

  std::string folder_;
};

// Each link at a path is read against the folder of the link that holds
// it, until a name that is no link (or names nothing); a loop, or more
// links than the kernel follows, is refused as the kernel refuses it.
TEST_F(FileReplacementTest, FollowsLinksOneAtATimeAsOpenDoes) {
  ASSERT_EQ(::mkdir(at("a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(at("b").c_str(), 0755), 0);
  write("b/t", "t");
  const struct {
    std::vector<std::pair<std::string, std::string>> links;  // name, target
    std::string path;
    std::string target;  // relative to the folder; empty when refused
  } cases[] = {
      {{}, "b/t", "b/t"},
      {{}, "missing", "missing"},
      {{{"l", "b/t"}}, "l", "b/t"},
      {{{"a/l", "../b/t"}}, "a/l", "a/../b/t"},
      {{{"l", "a/l2"}, {"a/l2", "../b/l3"}, {"b/l3", "t"}}, "l", "a/../b/t"},
      {{{"l", at("b/t")}}, "l", "b/t"},
      {{{"l", "b/new"}}, "l", "b/new"},              // points at nothing
      {{{"l", "nowhere/new"}}, "l", "nowhere/new"},  // nor its folder
      {{{"l", "b"}}, "l", "b"},
      {{{"l", "l2"}, {"l2", "l"}}, "l", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " -> " + c.target);
    for (const auto& [name, target] : c.links) {
      ASSERT_EQ(::symlink(target.c_str(), at(name).c_str()), 0);
    }
    std::string path = at(c.path);
    int error = 0;
    const bool followed = follow_links(&path, &error);
    if (c.target.empty()) {
      EXPECT_FALSE(followed);
      EXPECT_EQ(error, ELOOP);
    } else {
      EXPECT_TRUE(followed) << std::strerror(error);
      EXPECT_EQ(path, at(c.target));
    }
    for (const auto& link : c.links) ::unlink(at(link.first).c_str());
  }
}

TEST_F(FileReplacementTest, FortyLinksAreFollowedAndNoMore) {
  write("t", "t");
  std::string last = "t";
  for (int i = 1; i <= 41; ++i) {
    const std::string name = "l" + std::to_string(i);
    ASSERT_EQ(::symlink(last.c_str(), at(name).c_str()), 0);
    last = name;
  }
  std::string path = at("l40");
  int error = 0;
  EXPECT_TRUE(follow_links(&path, &error));
  EXPECT_EQ(path, at("t"));
  path = at("l41");
  EXPECT_FALSE(follow_links(&path, &error));
  EXPECT_EQ(error, ELOOP);
}

// The new file takes the place of the old one under the same name: a
// reader that had the old one open keeps the old bytes, the mode (and, as
// root, the owner) stay, a link stays, and nothing else is left.
TEST_F(FileReplacementTest, NewFileTakesTheNameModeAndOwnerOfTheOld) {
  for (bool owned_later : {false, true}) {
    SCOPED_TRACE(owned_later ? "owned after its bytes" : "owned at its start");
    ::unlink(at("link").c_str());
    takes_name_mode_and_owner(owned_later);
  }
}

void FileReplacementTest::takes_name_mode_and_owner(bool owned_later) {
  write("old", "old bytes");
  ASSERT_EQ(::chmod(at("old").c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(at("old").c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::symlink("old", at("link").c_str()), 0);
  const int reader = ::open(at("old").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const ino_t before = stat_of("old").st_ino;

  EXPECT_EQ(replace("link", "new bytes", owned_later),
            FileReplacement::Placed::kInPlace);
  EXPECT_EQ(read("old"), "new bytes");
  EXPECT_NE(stat_of("old").st_ino, before);
  EXPECT_EQ(stat_of("old").st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(stat_of("old").st_uid, 65534u);
    EXPECT_EQ(stat_of("old").st_gid, 65534u);
  }
  char seen[16] = {};
  EXPECT_EQ(::pread(reader, seen, sizeof seen, 0), 9);
  EXPECT_EQ(std::string(seen), "old bytes");
  ::close(reader);
  struct stat link = {};
  ASSERT_EQ(::lstat(at("link").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(names(), (std::set<std::string>{"link", "old"}));
}

TEST_F(FileReplacementTest, NewFileGetsANewFilesModeUnderTheUmask) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    ::unlink(at("new").c_str());
    const mode_t before = ::umask(mask);
    EXPECT_EQ(replace("new", "bytes"), FileReplacement::Placed::kInPlace);
    ::umask(before);
    EXPECT_EQ(read("new"), "bytes");
    EXPECT_EQ(stat_of("new").st_mode & 07777, 0666 & ~mask);
  }
  // A dangling link's target is created.
  ASSERT_EQ(::symlink("made", at("dangling").c_str()), 0);
  EXPECT_EQ(replace("dangling", "made"), FileReplacement::Placed::kInPlace);
  EXPECT_EQ(read("made"), "made");
  EXPECT_EQ(names(), (std::set<std::string>{"dangling", "made", "new"}));
}

// A replacement given up before it is in place, or refused by rename(2),
// leaves the file as it was and no new file.
TEST_F(FileReplacementTest, ReplacementNotPutInPlaceLeavesTheFolderAsItWas) {
  write("old", "old");
  ASSERT_EQ(::mkdir(at("sub").c_str(), 0755), 0);
  write("sub/inside", "x");
  int error = 0;
  {
    const FileOwnership kept = ownership_of(stat_of("old"));
    std::unique_ptr<FileReplacement> file =
        FileReplacement::begin(at("old"), &kept, ".test.XXXXXX", &error);
    ASSERT_NE(file, nullptr) << std::strerror(error);
    std::string why;
    ASSERT_TRUE(file->write("half", &why)) << why;
  }
  EXPECT_EQ(read("old"), "old");
  // A folder with files in it cannot be replaced by a file.
  std::unique_ptr<FileReplacement> file =
      FileReplacement::begin(at("sub"), nullptr, ".test.XXXXXX", &error);
  ASSERT_NE(file, nullptr) << std::strerror(error);
  std::string why;
  ASSERT_TRUE(file->write("file", &why) && file->flush(&why)) << why;
  EXPECT_EQ(file->put_in_place(&why), FileReplacement::Placed::kFailed);
  EXPECT_EQ(why, std::strerror(EISDIR));
  file.reset();
  EXPECT_EQ(names(), (std::set<std::string>{"old", "sub", "sub/inside"}));
  // A folder that does not exist takes no new file.
  EXPECT_EQ(FileReplacement::begin(at("nowhere/new"), nullptr, ".test.XXXXXX",
                                   &error),
            nullptr);
  EXPECT_EQ(error, ENOENT);
}

// The backup's way: a second name for a file, replacing a file there in one
// step; a file that is not there gives no link and leaves nothing.
TEST_F(FileReplacementTest, LinkOverGivesTheFileASecondNameInOneStep) {
  write("song", "song");
  write("song~", "older");
  bool no_link = true;
  std::string why;
  ASSERT_TRUE(
      link_over(at("song"), at("song~"), ".song~.XXXXXX", &no_link, &why))
      << why;
  EXPECT_FALSE(no_link);
  EXPECT_EQ(stat_of("song~").st_ino, stat_of("song").st_ino);
  EXPECT_EQ(read("song~"), "song");
  EXPECT_FALSE(
      link_over(at("missing"), at("song~"), ".song~.XXXXXX", &no_link, &why));
  EXPECT_TRUE(no_link);
  EXPECT_EQ(why, std::strerror(ENOENT));
  EXPECT_EQ(read("song~"), "song");
  EXPECT_EQ(names(), (std::set<std::string>{"song", "song~"}));
}

}  // namespace
}  // namespace songentry
