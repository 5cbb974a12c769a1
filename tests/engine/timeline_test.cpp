// The engine's timeline: once the snapshots outgrow their bound they are thinned, and seeks still
// land on the blocks the playback rendered.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/timeline.h"
#include "sample/sample_file.h"

namespace pellidor {
namespace {

TEST(Timeline, ThinnedSnapshotsStillLandExactly) {
  const std::string path = std::string(PELLIDOR_SHARED_DIR) + "/corpus/d_runnin.d00";
  InstallDefaultHooksOnce();
  Song song{};
  if (LoadSongFile(path.c_str(), &song) != LoadOk) GTEST_SKIP() << "no " << path;
  Playback pb;
  ASSERT_EQ(OpenPlayback(&pb, &song, 8000, 0, 3, -1), PlaybackOk);
  Timeline t;
  ASSERT_TRUE(TimelineInit(&t, &pb));
  t.intervalBlocks = 1;  // a point at every block: the bound is reached after kMaxSnapshots blocks
  const int32_t blocks = kMaxSnapshots + 300, size = pb.size.blockSamples;
  std::vector<int16_t> rendered;
  for (int32_t b = 0; b < blocks; ++b) {
    ASSERT_EQ(TimelineRenderBlock(&t, &pb), size);
    rendered.insert(rendered.end(), pb.block, pb.block + size);
  }
  EXPECT_EQ(t.intervalBlocks, 2);
  EXPECT_EQ(t.count, kMaxSnapshots / 2 + 150);
  for (const int32_t b : {blocks - 1, 0, kMaxSnapshots, 1, kMaxSnapshots - 1, 777, kMaxSnapshots + 1, 2}) {
    // From the nearest point: less than two intervals of rendering.
    int64_t budget = int64_t{2} * t.intervalBlocks * size;
    ASSERT_TRUE(TimelineSeekStep(&t, &pb, static_cast<int64_t>(b) * pb.size.ticksPerBlock, &budget)) << b;
    ASSERT_EQ(TimelineRenderBlock(&t, &pb), size);
    EXPECT_TRUE(std::equal(pb.block, pb.block + size, rendered.begin() + static_cast<size_t>(b) * size)) << b;
  }
  EXPECT_GT(TimelineBytes(&t), 0);
  TimelineFree(&t);
  ClosePlaybackResources(&pb);
  ReleaseSong(&song);
}

}  // namespace
}  // namespace pellidor
