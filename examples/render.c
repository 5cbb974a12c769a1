/* Renders the first subsong of a D00 or D01 song once through to a 16-bit mono WAV file. */
#include <pellidor/pellidor.h>
#include <stdio.h>

/* Low byte first, as WAV wants on any host: 44100 (0xAC44) in 4 bytes goes out as 44 AC 00 00. */
static void put(FILE* f, unsigned value, int bytes) {
  for (int i = 0; i < bytes; ++i) fputc((value >> (8 * i)) & 0xFF, f);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s SONG OUT.wav\n", argv[0]);
    return 64;
  }
  pellidor_song* song;
  int r = pellidor_open_file(argv[1], 44100, &song);
  if (r != PELLIDOR_OK) {
    fprintf(stderr, "%s: %s\n", argv[1], pellidor_error_message(r));
    return r;
  }
  pellidor_set_loop_count(song, 1);
  printf("%s - %s, %d subsong(s), %d ms\n", pellidor_author(song), pellidor_title(song),
         pellidor_subsong_count(song), (int)pellidor_subsong_length_ms(song, 0));

  FILE* out = fopen(argv[2], "wb");
  if (!out) {
    pellidor_close(song);
    return 1;
  }
  /* Both size fields stay 0 until the rendering has shown how many frames there are. */
  fwrite("RIFF\0\0\0\0WAVEfmt ", 1, 16, out);
  /* 88200 is the bytes per second: 44100 frames of 2 bytes. */
  put(out, 16, 4), put(out, 1, 2), put(out, 1, 2), put(out, 44100, 4), put(out, 88200, 4), put(out, 2, 2);
  put(out, 16, 2);
  fwrite("data\0\0\0\0", 1, 8, out);
  int16_t buffer[4096];
  unsigned frames = 0;
  int32_t n;
  while ((n = pellidor_render(song, buffer, 4096)) > 0) {
    for (int32_t i = 0; i < n; ++i) put(out, (uint16_t)buffer[i], 2);
    frames += (unsigned)n;
  }
  /* The first size counts what follows it, 36 header bytes and 2 a frame: 1000 frames give 2036
     here and 2000 at offset 40. */
  fseek(out, 4, SEEK_SET), put(out, 36 + 2 * frames, 4);
  fseek(out, 40, SEEK_SET), put(out, 2 * frames, 4);
  fclose(out);
  pellidor_close(song);
  printf("%u samples\n", frames);
  return 0;
}
