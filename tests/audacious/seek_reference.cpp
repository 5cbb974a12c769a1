// What a seek in the middle of playback gives through the library: renders HEAD samples of a subsong,
// seeks to TARGET ms, renders on to the end; writes the samples as raw 16-bit little-endian.
//   seek_reference SONG SUBSONG RATE LOOPS HEAD TARGET OUT
#include <cstdio>
#include <cstdlib>

#include "pellidor/pellidor.h"

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: seek_reference SONG SUBSONG RATE LOOPS HEAD TARGET OUT\n");
    return 64;
  }
  pellidor_song* song;
  if (pellidor_open_file(argv[1], std::atoi(argv[3]), &song) != PELLIDOR_OK) return 2;
  pellidor_select_subsong(song, std::atoi(argv[2]));
  pellidor_set_loop_count(song, std::atoi(argv[4]));
  std::FILE* out = std::fopen(argv[7], "wb");
  if (!out) return 1;
  int16_t block[2048];
  for (long left = std::atol(argv[5]); left > 0;) {
    const int32_t n = pellidor_render(song, block, left < 2048 ? static_cast<int32_t>(left) : 2048);
    if (n <= 0) break;
    std::fwrite(block, sizeof block[0], static_cast<size_t>(n), out);
    left -= n;
  }
  pellidor_seek(song, std::atoi(argv[6]));
  for (int32_t n; (n = pellidor_render(song, block, 2048)) > 0;) std::fwrite(block, sizeof block[0], static_cast<size_t>(n), out);
  pellidor_close(song);
  return std::fclose(out) == 0 ? 0 : 1;
}
