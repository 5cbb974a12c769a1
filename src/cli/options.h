// Numeric options: each one parsed whole, checked against its range, and refused with one line.
#pragma once
#include <cstdint>
#include <string>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace pellidor::cli {

// An option taking a whole number from min to max; the help shows the range (unless max is INT32_MAX)
// and the default (the target's value).
// shownDefault, when given, is the default the help shows instead.
CLI::Option* AddWhole(CLI::App* sub, const std::string& name, int32_t* target, int32_t min, int32_t max,
                      const std::string& help, const char* shownDefault = nullptr);
// The same for a number with a fraction (NaN and infinities refused).
CLI::Option* AddNumber(CLI::App* sub, const std::string& name, double* target, double min, double max,
                       const std::string& help);

// Parses text as a whole number from min to max; false leaves *out alone.
bool ParseWhole(const std::string& text, int64_t min, int64_t max, int64_t* out);
bool ParseNumber(const std::string& text, double min, double max, double* out);

// "--loops must be a whole number from 1 to 10, not 'abc'"
std::string WholeError(const std::string& name, int64_t min, int64_t max, const std::string& text);

}  // namespace pellidor::cli
