// Constant tables of the YM3812 operator: log-sine and exponent ROMs (ym3812.md 7.1, 7.2), the four
// waveforms in the log domain, log-to-linear conversion, envelope increments, multipliers, key-scale level.
#pragma once
#include <cstdint>

namespace pellidor::opl {

// Quarter-wave log-sine ROM: S[i] = round(-log2(sin((i + 0.5) * pi / 512)) * 256).
inline constexpr uint16_t kLogSin[256] = {
    2137, 1731, 1543, 1419, 1326, 1252, 1190, 1137, 1091, 1050, 1013, 979, 949, 920, 894, 869,
    846, 825, 804, 785, 767, 749, 732, 717, 701, 687, 672, 659, 646, 633, 621, 609,
    598, 587, 576, 566, 556, 546, 536, 527, 518, 509, 501, 492, 484, 476, 468, 461,
    453, 446, 439, 432, 425, 418, 411, 405, 399, 392, 386, 380, 375, 369, 363, 358,
    352, 347, 341, 336, 331, 326, 321, 316, 311, 307, 302, 297, 293, 289, 284, 280,
    276, 271, 267, 263, 259, 255, 251, 248, 244, 240, 236, 233, 229, 226, 222, 219,
    215, 212, 209, 205, 202, 199, 196, 193, 190, 187, 184, 181, 178, 175, 172, 169,
    167, 164, 161, 159, 156, 153, 151, 148, 146, 143, 141, 138, 136, 134, 131, 129,
    127, 125, 122, 120, 118, 116, 114, 112, 110, 108, 106, 104, 102, 100, 98, 96,
    94, 92, 91, 89, 87, 85, 83, 82, 80, 78, 77, 75, 74, 72, 70, 69,
    67, 66, 64, 63, 62, 60, 59, 57, 56, 55, 53, 52, 51, 49, 48, 47,
    46, 45, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30,
    29, 28, 27, 26, 25, 24, 23, 23, 22, 21, 20, 20, 19, 18, 17, 17,
    16, 15, 15, 14, 13, 13, 12, 12, 11, 10, 10, 9, 9, 8, 8, 7,
    7, 7, 6, 6, 5, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2,
    2, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,
};

// Exponent ROM: E[i] = round((2^(i / 256) - 1) * 1024).
inline constexpr uint16_t kExp[256] = {
    0, 3, 6, 8, 11, 14, 17, 20, 22, 25, 28, 31, 34, 37, 40, 42,
    45, 48, 51, 54, 57, 60, 63, 66, 69, 72, 75, 78, 81, 84, 87, 90,
    93, 96, 99, 102, 105, 108, 111, 114, 117, 120, 123, 126, 130, 133, 136, 139,
    142, 145, 148, 152, 155, 158, 161, 164, 168, 171, 174, 177, 181, 184, 187, 190,
    194, 197, 200, 204, 207, 210, 214, 217, 220, 224, 227, 231, 234, 237, 241, 244,
    248, 251, 255, 258, 262, 265, 268, 272, 276, 279, 283, 286, 290, 293, 297, 300,
    304, 308, 311, 315, 318, 322, 326, 329, 333, 337, 340, 344, 348, 352, 355, 359,
    363, 367, 370, 374, 378, 382, 385, 389, 393, 397, 401, 405, 409, 412, 416, 420,
    424, 428, 432, 436, 440, 444, 448, 452, 456, 460, 464, 468, 472, 476, 480, 484,
    488, 492, 496, 501, 505, 509, 513, 517, 521, 526, 530, 534, 538, 542, 547, 551,
    555, 560, 564, 568, 572, 577, 581, 585, 590, 594, 599, 603, 607, 612, 616, 621,
    625, 630, 634, 639, 643, 648, 652, 657, 661, 666, 670, 675, 680, 684, 689, 693,
    698, 703, 708, 712, 717, 722, 726, 731, 736, 741, 745, 750, 755, 760, 765, 770,
    774, 779, 784, 789, 794, 799, 804, 809, 814, 819, 824, 829, 834, 839, 844, 849,
    854, 859, 864, 869, 874, 880, 885, 890, 895, 900, 906, 911, 916, 921, 927, 932,
    937, 942, 948, 953, 959, 964, 969, 975, 980, 986, 991, 996, 1002, 1007, 1013, 1018,
};

// Waveform tables, 1024 phases each: the log-sine attenuation, plus kNegative for the negative half.
// The silent parts of waveforms 1 and 3 hold S[0] with a positive sign, as in the reference.
inline constexpr uint16_t kNegative = 8192;
struct WaveTables {
  uint16_t wave[4][1024];
};

constexpr WaveTables MakeWaveTables() {
  WaveTables t{};
  for (int i = 0; i < 1024; ++i) {
    const int index = (i & 0x100) ? (~i & 0xFF) : (i & 0xFF);
    const uint16_t magnitude = kLogSin[index];
    t.wave[0][i] = static_cast<uint16_t>(magnitude + ((i & 0x200) ? kNegative : 0));
    t.wave[1][i] = (i & 0x200) ? kLogSin[0] : magnitude;
    t.wave[2][i] = magnitude;
    t.wave[3][i] = (i & 0x100) ? kLogSin[0] : magnitude;
  }
  return t;
}
inline constexpr WaveTables kWaves = MakeWaveTables();

// Log-domain attenuation a (sine part up to 2137 plus 4 x envelope up to 4092) to the signed 14-bit
// operator value ((E[255 - (a & 255)] + 1024) * 4) >> (a >> 8), negated from kNegative on; the
// second table holds the value >> 1 (what a carrier adds to the output).
inline constexpr int kVolumeSize = 2 * kNegative;
struct VolumeTable {
  int16_t full[kVolumeSize];
  int16_t half[kVolumeSize];
};

constexpr VolumeTable MakeVolumeTable() {
  VolumeTable t{};
  for (int a = 0; a < kNegative; ++a) {
    const int shift = a >> 8;
    const int v = shift >= 16 ? 0 : ((kExp[255 - (a & 0xFF)] + 1024) * 4) >> shift;
    t.full[a] = static_cast<int16_t>(v);
    t.full[a + kNegative] = static_cast<int16_t>(-v);
    t.half[a] = static_cast<int16_t>(v >> 1);
    t.half[a + kNegative] = static_cast<int16_t>((-v) >> 1);
  }
  return t;
}
inline constexpr VolumeTable kVolume = MakeVolumeTable();

// Envelope increments per effective rate 0-63, eight 4-bit columns (column j in bits 4j..4j+3).
inline constexpr uint32_t kEnvIncrement[64] = {
    0x00000000, 0x00000000, 0x10101010, 0x10101010, 0x10101010, 0x10101010, 0x11101110, 0x11101110,
    0x10101010, 0x10111010, 0x11101110, 0x11111110, 0x10101010, 0x10111010, 0x11101110, 0x11111110,
    0x10101010, 0x10111010, 0x11101110, 0x11111110, 0x10101010, 0x10111010, 0x11101110, 0x11111110,
    0x10101010, 0x10111010, 0x11101110, 0x11111110, 0x10101010, 0x10111010, 0x11101110, 0x11111110,
    0x10101010, 0x10111010, 0x11101110, 0x11111110, 0x10101010, 0x10111010, 0x11101110, 0x11111110,
    0x10101010, 0x10111010, 0x11101110, 0x11111110, 0x10101010, 0x10111010, 0x11101110, 0x11111110,
    0x11111111, 0x21112111, 0x21212121, 0x22212221, 0x22222222, 0x42224222, 0x42424242, 0x44424442,
    0x44444444, 0x84448444, 0x84848484, 0x88848884, 0x88888888, 0x88888888, 0x88888888, 0x88888888,
};

// Frequency multiplier in half units for MULT 0-15.
inline constexpr uint8_t kMultiple[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Key-scale attenuation at block 7 for the top 4 F-number bits; 8 less per block below 7.
inline constexpr uint8_t kKeyScale[16] = {0, 24, 32, 37, 40, 43, 45, 47, 48, 50, 51, 52, 53, 54, 55, 56};

// Vibrato: F-number offset scale (x 1/2 of the top 3 F-number bits) per step of the 8-step cycle.
inline constexpr int8_t kVibratoScale[8] = {8, 4, 0, -4, -8, -4, 0, 4};

}  // namespace pellidor::opl
