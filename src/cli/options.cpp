/*
 * Takes numeric options as text and converts them with strict parsers, so that trailing characters
 * are refused and the message can quote what was typed. A bad value throws from the option's
 * callback, which ends CLI11's parse; a good one is stored through the target pointer. The target
 * must therefore outlive parsing, and must hold its default before the option is added, because
 * the help text reads it then.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace pellidor::cli {
namespace {

std::string Text(double v) {
  char s[32];
  std::snprintf(s, sizeof s, "%g", v);
  return s;
}

// Help with its range and default: "Passes through the song, 1 to 10 (default: 2)". A range up to
// the largest whole number goes without saying.
std::string WithDefault(const std::string& help, const std::string& min, const std::string& max,
                        const std::string& value) {
  return help + (max.empty() ? "" : ", " + min + " to " + max) + " (default: " + value + ")";
}

}  // namespace

bool ParseWhole(const std::string& text, int64_t min, int64_t max, int64_t* out) {
  // strtoll would skip leading blanks and accept a plus sign; this check refuses both.
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-')) return false;
  // strtoll sets errno on overflow but never clears it, so an old error would refuse a good
  // number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // "12x" stops at the x, so *end is not zero and the text is refused.
  if (errno || *end || end == text.c_str() || v < min || v > max) return false;
  *out = v;
  return true;
}

bool ParseNumber(const std::string& text, double min, double max, double* out) {
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == '.'))
    return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // "-inf" gets past the first-character check, so finiteness is tested here. An exponent is
  // accepted: "1e3" is 1000.
  if (errno || *end || !std::isfinite(v) || v < min || v > max) return false;
  *out = v;
  return true;
}

std::string WholeError(const std::string& name, int64_t min, int64_t max, const std::string& text) {
  return name + " must be a whole number from " + std::to_string(min) + " to " + std::to_string(max) + ", not '" +
         text + "'";
}

CLI::Option* AddWhole(CLI::App* sub, const std::string& name, int32_t* target, int32_t min, int32_t max,
                      const std::string& help, const char* shownDefault) {
  // Errors name the last spelling: "-j,--jobs" gives "--jobs". Without a comma rfind returns npos,
  // and npos + 1 wraps to 0, which keeps the whole name.
  const std::string flag = name.substr(name.rfind(',') + 1);
  auto* option = sub->add_option_function<std::string>(
      name,
      [=](const std::string& text) {
        int64_t v;
        if (!ParseWhole(text, min, max, &v)) throw CLI::ValidationError(WholeError(flag, min, max, text));
        *target = static_cast<int32_t>(v);
      },
      WithDefault(help, std::to_string(min), max == INT32_MAX ? "" : std::to_string(max),
                  shownDefault ? shownDefault : std::to_string(*target)));
  // A default placeholder; callers can replace it through the returned option.
  option->type_name("N");
  return option;
}

CLI::Option* AddNumber(CLI::App* sub, const std::string& name, double* target, double min, double max,
                       const std::string& help) {
  const std::string flag = name.substr(name.rfind(',') + 1);
  auto* option = sub->add_option_function<std::string>(
      name,
      [=](const std::string& text) {
        double v;
        if (!ParseNumber(text, min, max, &v))
          throw CLI::ValidationError(flag + " must be a number from " + Text(min) + " to " + Text(max) + ", not '" +
                                     text + "'");
        *target = v;
      },
      WithDefault(help, Text(min), Text(max), Text(*target)));
  option->type_name("X");
  return option;
}

}  // namespace pellidor::cli
