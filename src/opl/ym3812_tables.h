// Constant tables of the YM3812 operator: log-sine and exponent ROMs (ym3812.md 7.1, 7.2), the four
// waveforms in the log domain, log-to-linear conversion, envelope step sizes, multipliers, key-scale level.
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

// Waveform tables, 1024 phases each, as the log-sine attenuation of the phase's quarter-wave entry;
// kNegative marks the negative half (waveform 0) and kMuted the parts a waveform silences.
inline constexpr uint16_t kNegative = 8192;
inline constexpr uint16_t kMuted = 4096;
struct WaveTables {
  uint16_t wave[4][1024];
};

constexpr WaveTables MakeWaveTables() {
  WaveTables t{};
  for (int i = 0; i < 1024; ++i) {
    const int index = (i & 0x100) ? (~i & 0xFF) : (i & 0xFF);
    const uint16_t magnitude = kLogSin[index];
    t.wave[0][i] = static_cast<uint16_t>(magnitude + ((i & 0x200) ? kNegative : 0));
    t.wave[1][i] = (i & 0x200) ? kMuted : magnitude;
    t.wave[2][i] = magnitude;
    t.wave[3][i] = (i & 0x100) ? kMuted : magnitude;
  }
  return t;
}
inline constexpr WaveTables kWaves = MakeWaveTables();

// Waveform entry plus 8 x the total attenuation (up to 4088) to the signed 13-bit operator output:
// a = min(4095, entry), ((E[255 - (a & 255)] + 1024) * 2) >> (a >> 8); from kNegative on the one's
// complement of that (a silent negative half gives -1); from kVolumeZero on 0, whatever the entry.
inline constexpr uint16_t kVolumeZero = 2 * kNegative;
inline constexpr int kVolumeSize = kVolumeZero + kNegative + 2138;
struct VolumeTable {
  int16_t value[kVolumeSize];
};

constexpr VolumeTable MakeVolumeTable() {
  VolumeTable t{};
  for (int i = 0; i < kNegative; ++i) {
    const int a = i > 4095 ? 4095 : i;
    const int v = ((kExp[255 - (a & 0xFF)] + 1024) * 2) >> (a >> 8);
    t.value[i] = static_cast<int16_t>(v);
    t.value[i + kNegative] = static_cast<int16_t>(-v - 1);
  }
  return t;
}
inline constexpr VolumeTable kVolume = MakeVolumeTable();

// Envelope clock of one sample: bit 0 the odd flag, bits 1-4 Z (lowest set bit of the counter's low
// 13 bits, plus 1; 0 for none), bits 5-6 L (the counter's low 2 bits).
inline constexpr int kClockCodes = 128;

// Step size k (0-3) per rate index (4 x rate + key scale, capped at 63; 0 for a rate of 0) and
// clock, and the linear increment it gives (0, 1, 2 or 4).
struct StepTable {
  uint8_t k[64][kClockCodes];
  uint8_t increment[64][kClockCodes];
};

constexpr StepTable MakeStepTable() {
  StepTable t{};
  for (int rate = 0; rate < 64; ++rate) {
    const int hi = rate >> 2, lo = rate & 3;
    for (int code = 0; code < kClockCodes; ++code) {
      const int odd = code & 1, z = (code >> 1) & 15, l = code >> 5;
      const int p = (0x7510 >> (lo * 4 + l)) & 1;  // rows lo 0-3 over L 0-3: 0000, 1000, 1010, 1110
      int k = 0;
      if (hi == 0) k = 0;
      else if (hi <= 11) k = odd && (hi + z == 12 || (hi + z == 13 && (lo & 2)) || (hi + z == 14 && (lo & 1)));
      else if (hi == 12) k = odd || p;
      else if (hi == 13) k = p ? 2 : 1;
      else if (hi == 14) k = p ? 3 : 2;
      else k = 3;
      t.k[rate][code] = static_cast<uint8_t>(k);
      t.increment[rate][code] = static_cast<uint8_t>(k ? 1 << (k - 1) : 0);
    }
  }
  return t;
}
inline constexpr StepTable kSteps = MakeStepTable();

// Frequency multiplier in half units for MULT 0-15.
inline constexpr uint8_t kMultiple[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Key-scale level ROM for the top 4 F-number bits, in 0.75 dB steps at block 8; 8 less per block below.
inline constexpr uint8_t kKeyScale[16] = {0, 32, 40, 45, 48, 51, 53, 55, 56, 58, 59, 60, 61, 62, 63, 64};

}  // namespace pellidor::opl
