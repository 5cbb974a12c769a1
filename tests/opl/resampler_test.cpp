// The resampler's response, measured with tones and sweeps: passband flatness up to 0.45 x the lower
// rate, stopband (aliases and images at 0.5 x the lower rate and above), continuity across calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <vector>

#include "opl/resampler.h"
#include "opl/ym3812.h"
#include "base/hooks.h"

namespace pellidor::opl {
namespace {

constexpr double kInRate = 3579545.0 / 72.0;
constexpr double kPi = 3.14159265358979323846;

// A resampler designed once per test and freed with it.
struct Designed {
  explicit Designed(int32_t rate) { EXPECT_EQ(ResamplerInit(&r, kYm3812Clock, 72, rate), 0); }
  ~Designed() { ResamplerFree(&r); }
  Resampler r;
};

// Runs count outputs of the resampler from its reset state, the input given by source(n) for
// input sample n; calls of the sizes in sizes (cycled) when given. Outputs in 1/256 units.
// With words, the int16 outputs instead (in the vector's low 16 bits).
std::vector<int32_t> Resample(Resampler& r, const std::function<int16_t(int64_t)>& source, int32_t count,
                              const std::vector<int32_t>& sizes = {}, bool words = false) {
  ResamplerReset(&r);
  std::vector<int32_t> out(static_cast<size_t>(count));
  int64_t inputIndex = 0;
  int32_t made = 0;
  size_t call = 0;
  while (made < count) {
    int32_t want = count - made;
    if (!sizes.empty()) want = std::min(want, sizes[call++ % sizes.size()]);
    while (want > 0) {
      int32_t need = 0;
      const int32_t outputs = ResamplerPlan(&r, want, &need);
      int16_t* slot = ResamplerInputSlot(&r);
      for (int32_t i = 0; i < need; ++i) slot[i] = source(inputIndex++);
      if (words) {
        std::vector<int16_t> w(static_cast<size_t>(outputs));
        ResamplerRun(&r, need, w.data(), outputs);
        for (int32_t i = 0; i < outputs; ++i) out[static_cast<size_t>(made + i)] = w[static_cast<size_t>(i)];
      } else {
        ResamplerRunFine(&r, need, out.data() + made, outputs);
      }
      made += outputs;
      want -= outputs;
    }
  }
  return out;
}

// Amplitude of the component at frequency f (Hz) in y (rate Hz), Hann-windowed, from sample start.
double Amplitude(const std::vector<int32_t>& y, size_t start, double f, double rate) {
  double re = 0, im = 0, wsum = 0;
  const size_t m = y.size() - start;
  for (size_t i = 0; i < m; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * kPi * (i + 0.5) / m);
    const double a = 2 * kPi * f * static_cast<double>(start + i) / rate;
    re += w * y[start + i] * std::cos(a);
    im += w * y[start + i] * std::sin(a);
    wsum += w;
  }
  return 2 * std::sqrt(re * re + im * im) / wsum / 256;
}

std::function<int16_t(int64_t)> Tone(double f, double amplitude) {
  return [=](int64_t n) { return static_cast<int16_t>(std::lround(amplitude * std::sin(2 * kPi * f * n / kInRate))); };
}

struct Figures {
  double rippleDb;      // max - min gain over the passband
  double worstGainDb;   // largest deviation from 0 dB
  double stopbandDb;    // smallest attenuation of an alias or image
};

// Smallest attenuation of the images of tone f at kInRate -/+ f (upsampling).
double ImageAttenuation(const std::vector<int32_t>& y, size_t settle, double f, int32_t rate, double amp) {
  double worst = 1e9;
  for (double image : {kInRate - f, kInRate + f})
    if (image < rate / 2.0) worst = std::min(worst, -20 * std::log10(Amplitude(y, settle, image, rate) / amp + 1e-12));
  return worst;
}

Figures Measure(int32_t rate) {
  constexpr double kAmp = 32000;
  Designed design(rate);
  const double lower = std::min<double>(rate, kInRate);
  const int32_t count = 8192;
  const size_t settle = 1024;
  const double bin = rate / static_cast<double>(count - settle);  // analysis resolution
  Figures fig{0, 0, 1e9};
  double lo = 1e9, hi = -1e9;
  // Passband: tones from 20 bins up to 0.45 x the lower rate (their images too when upsampling).
  for (int k = 0; k <= 24; ++k) {
    const double f = 20 * bin + (0.45 * lower - 20 * bin) * k / 24;
    const std::vector<int32_t> y = Resample(design.r, Tone(f, kAmp), count);
    const double g = 20 * std::log10(Amplitude(y, settle, f, rate) / kAmp);
    lo = std::min(lo, g);
    hi = std::max(hi, g);
    fig.worstGainDb = std::max(fig.worstGainDb, std::fabs(g));
    if (rate > kInRate) fig.stopbandDb = std::min(fig.stopbandDb, ImageAttenuation(y, settle, f, rate, kAmp));
  }
  fig.rippleDb = hi - lo;
  if (rate > kInRate) {
    // Transition-band tones: their images fall just above 0.5 x the input rate.
    for (int k = 0; k <= 8; ++k) {
      const double f = 0.45 * kInRate + (0.05 * kInRate - 20 * bin) * k / 8;
      const std::vector<int32_t> y = Resample(design.r, Tone(f, kAmp), count);
      fig.stopbandDb = std::min(fig.stopbandDb, ImageAttenuation(y, settle, f, rate, kAmp));
    }
  } else {
    // Stopband: tones from just above 0.5 x the output rate (densely up to 0.6 x) to the input
    // Nyquist frequency; each one's alias must be 90 dB down.
    std::vector<double> tones;
    for (int k = 0; k <= 12; ++k) tones.push_back(0.5 * rate + 20 * bin + 0.1 * rate * k / 12);
    for (int k = 1; k <= 8; ++k) tones.push_back(0.6 * rate + (0.5 * kInRate - 0.6 * rate - 20 * bin) * k / 8);
    for (double f : tones) {
      if (f >= 0.5 * kInRate) continue;
      const std::vector<int32_t> y = Resample(design.r, Tone(f, kAmp), count);
      double alias = std::fmod(f, static_cast<double>(rate));
      if (alias > rate / 2.0) alias = rate - alias;
      fig.stopbandDb = std::min(fig.stopbandDb, -20 * std::log10(Amplitude(y, settle, alias, rate) / kAmp + 1e-12));
    }
  }
  return fig;
}

class ResamplerResponse : public ::testing::TestWithParam<int32_t> {};

TEST_P(ResamplerResponse, MeetsPassbandAndStopband) {
  InstallDefaultHooksOnce();
  const int32_t rate = GetParam();
  const Figures fig = Measure(rate);
  std::printf("rate %6d Hz: passband ripple %.4f dB (worst gain %.4f dB) up to 0.45 x %d Hz; stopband %.1f dB\n", rate,
              fig.rippleDb, fig.worstGainDb, static_cast<int>(std::min<double>(rate, kInRate)), fig.stopbandDb);
  EXPECT_LT(fig.rippleDb, 0.1);
  EXPECT_LT(fig.worstGainDb, 0.1);
  EXPECT_GE(fig.stopbandDb, 90.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, ResamplerResponse, ::testing::Values(8000, 11025, 22050, 32000, 44100, 48000, 96000, 192000));

// Linear sweep from f0 to f1 Hz over length input samples.
std::function<int16_t(int64_t)> Sweep(double f0, double f1, double length, double amplitude) {
  return [=](int64_t n) {
    const double t = static_cast<double>(n) / kInRate, duration = length / kInRate;
    const double phase = 2 * kPi * (f0 * t + (f1 - f0) * t * t / (2 * duration));
    return static_cast<int16_t>(std::lround(amplitude * std::sin(phase)));
  };
}

double Rms(const std::vector<int32_t>& y, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += (y[i] / 256.0) * (y[i] / 256.0);
  return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(ResamplerSweep, PassbandAndStopbandSweeps) {
  InstallDefaultHooksOnce();
  constexpr double kAmp = 32000;
  for (int32_t rate : {8000, 44100, 48000, 192000}) {
    Designed design(rate);
    const double lower = std::min<double>(rate, kInRate);
    const int32_t count = rate;  // one second
    const size_t skip = 2048;
    // Passband sweep: the output power equals the input power within 0.1 dB.
    const std::vector<int32_t> pass = Resample(design.r, Sweep(20, 0.45 * lower, kInRate, kAmp), count);
    const double passDb = 20 * std::log10(Rms(pass, skip, pass.size() - skip) / (kAmp / std::sqrt(2.0)));
    // Stopband sweep (downsampling): from 0.5 x the output rate to the input Nyquist frequency.
    double stopDb = 0;
    if (rate < kInRate) {
      const std::vector<int32_t> stop = Resample(design.r, Sweep(0.5 * rate, 0.5 * kInRate, kInRate, kAmp), count);
      stopDb = -20 * std::log10(Rms(stop, skip, stop.size() - skip) / (kAmp / std::sqrt(2.0)));
      EXPECT_GE(stopDb, 90.0) << rate;
    }
    std::printf("rate %6d Hz: passband sweep gain %.4f dB, stopband sweep attenuation %.1f dB\n", rate, passDb, stopDb);
    EXPECT_LT(std::fabs(passDb), 0.1) << rate;
  }
}

TEST(ResamplerSweep, ContinuousAcrossCallsOfAnySize) {
  InstallDefaultHooksOnce();
  for (int32_t rate : {8000, 44100, 48000, 192000}) {
    Designed design(rate);
    const auto source = Sweep(20, 0.5 * kInRate, kInRate / 2, 30000);
    const std::vector<int32_t> whole = Resample(design.r, source, rate / 2);
    const std::vector<int32_t> pieces = Resample(design.r, source, rate / 2, {1, 7, 300, 2, 64, 1000, 3, 513});
    EXPECT_EQ(whole, pieces) << rate;
  }
}

TEST(ResamplerSweep, ConstantDelay) {
  InstallDefaultHooksOnce();
  // An impulse comes out centred taps / 2 input samples late, at every rate (linear phase).
  for (int32_t rate : {22050, 44100, 96000}) {
    Designed design(rate);
    const int32_t taps = design.r.taps;
    const int64_t at = 1000;
    const std::vector<int32_t> y = Resample(design.r, [&](int64_t n) { return static_cast<int16_t>(n == at ? 30000 : 0); }, rate / 10);
    // Centre of gravity of the response, in input samples.
    double sum = 0, moment = 0;
    for (size_t i = 0; i < y.size(); ++i) {
      sum += y[i];
      moment += y[i] * (i * kInRate / rate);
    }
    EXPECT_NEAR(moment / sum - at, taps / 2.0, 0.05) << rate;
  }
}

TEST(ResamplerWords, ExactOutputWords) {
  InstallDefaultHooksOnce();
  // A settled DC input comes out as itself; every output word is the unrounded output rounded to the
  // nearest (halves up) and clipped.
  struct Case {
    const char* what;
    std::function<int16_t(int64_t)> source;
  };
  const Case cases[] = {
      {"dc 1", [](int64_t) { return int16_t{1}; }},
      {"dc -1", [](int64_t) { return int16_t{-1}; }},
      {"dc 1000", [](int64_t) { return int16_t{1000}; }},
      {"dc -1000", [](int64_t) { return int16_t{-1000}; }},
      {"dc 32767", [](int64_t) { return int16_t{32767}; }},
      {"dc -32768", [](int64_t) { return int16_t{-32768}; }},
      {"square", [](int64_t n) { return static_cast<int16_t>((n / 37) % 2 ? 32767 : -32768); }},
      {"tone", Tone(3000, 20000)},
  };
  for (int32_t rate : {8000, 44100, 48000, 96000}) {
    Designed design(rate);
    for (const Case& c : cases) {
      const std::vector<int32_t> words = Resample(design.r, c.source, rate / 20, {}, true);
      const std::vector<int32_t> fine = Resample(design.r, c.source, rate / 20);
      const int32_t settled = static_cast<int32_t>(int64_t{design.r.taps} * rate / static_cast<int64_t>(kInRate)) + 2;
      for (size_t i = 0; i < words.size(); ++i) {
        const int32_t rounded = std::clamp((fine[i] + 128) >> 8, -32768, 32767);
        ASSERT_EQ(words[i], rounded) << c.what << " at " << rate << ", output " << i;
        if (c.what[0] == 'd' && static_cast<int32_t>(i) >= settled) {
          ASSERT_EQ(words[i], c.source(0)) << c.what << " at " << rate << ", output " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace pellidor::opl
