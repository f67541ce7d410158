#include "programs/songview/live_view.h"

#include <deque>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace songentry {
namespace {

// A watch that gives the waits it was told to, in order, then quiet.
class FakeWatch : public FolderWatch {
 public:
  struct Step {
    Wait wait;
    std::vector<std::string> names;
  };
  std::deque<Step> steps;

  Wait wait(int, std::vector<std::string>* names, std::string* err) override {
    if (steps.empty()) return Wait::kQuiet;
    const Step step = steps.front();
    steps.pop_front();
    *names = step.names;
    if (step.wait == Wait::kFailed) *err = "watch failed";
    return step.wait;
  }
};

struct Watched {
  FakeWatch watch;
  ViewBoard board;
  int renders = 0;
  std::string look = "a";
  SongWatcher watcher{watch,
                      {"SONG1.DAT", "SONG1.DAT.tune"},
                      [this] { return "view " + std::to_string(++renders); },
                      [this] { return look; },
                      board};
};

TEST(LiveView, TheSongFileItsHeaderOrTheFolderChangedIsReadAgain) {
  Watched w;
  w.watcher.start();
  EXPECT_EQ(w.board.now(), std::make_pair(uint64_t{1}, std::string("view 1")));
  const struct {
    std::vector<std::string> names;
    int renders;
  } cases[] = {
      {{"other.txt"}, 1},
      {{"other.txt", "SONG1.DAT"}, 2},
      {{"SONG1.DAT.tune"}, 3},
      {{""}, 4},  // the folder itself
      {{"SONG1.DAT.swp", "SONG1"}, 4},
  };
  for (const auto& c : cases) {
    w.watch.steps.push_back({FolderWatch::Wait::kChanged, c.names});
    std::string err;
    EXPECT_TRUE(w.watcher.step(&err));
    EXPECT_EQ(w.renders, c.renders) << c.names.back();
  }
  EXPECT_EQ(w.board.now().first, 4U);
}

// What the watch did not tell, a look at the files' identity finds.
TEST(LiveView, AChangedLookIsReadAgainEvenWhenTheWatchIsQuietOrFails) {
  Watched w;
  w.watcher.start();
  std::string err;
  EXPECT_TRUE(w.watcher.step(&err));
  EXPECT_EQ(w.renders, 1);
  w.look = "b";
  EXPECT_TRUE(w.watcher.step(&err));
  EXPECT_EQ(w.renders, 2);
  w.look = "c";
  w.watch.steps.push_back({FolderWatch::Wait::kFailed, {}});
  EXPECT_FALSE(w.watcher.step(&err));
  EXPECT_EQ(err, "watch failed");
  EXPECT_EQ(w.renders, 3);
}

TEST(LiveView, TheBoardNumbersOnlyChangedViews) {
  ViewBoard board;
  EXPECT_TRUE(board.post("a"));
  EXPECT_FALSE(board.post("a"));
  EXPECT_TRUE(board.post("b"));
  EXPECT_EQ(board.now(), std::make_pair(uint64_t{2}, std::string("b")));
  // A waiter on the view it has sees only a later one.
  EXPECT_EQ(board.wait_after(2, std::chrono::milliseconds(1)).first, 2U);
  std::thread poster([&board] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    board.post("c");
  });
  const auto after = board.wait_after(2, std::chrono::seconds(10));
  poster.join();
  EXPECT_EQ(after, std::make_pair(uint64_t{3}, std::string("c")));
}

}  // namespace
}  // namespace songentry
