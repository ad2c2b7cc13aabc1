#pragma once
// Names for the cases of parameterised suites, so that a failing case says which one it is
// ("Cases/GlobMatching.Matches/24_a_star_b__a_b") instead of a bare index.
//
// GoogleTest accepts letters, digits and underscores only, and every name of a suite must differ:
// the case's index leads the name (two cases that read alike stay apart), letters and digits stay,
// the pattern characters "*", "?" and "+" become words, and every other run of bytes becomes one "_".
// Parts of a case are joined by "__".

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>

namespace weft::testing_support {

inline constexpr std::size_t kCaseNameTextLimit = 100;

inline void append_case_text(std::string& name, std::string_view text) {
  auto separate = [&] {
    if (!name.empty() && name.back() != '_') name += '_';
  };
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      name += static_cast<char>(c);
    } else if (c == '*' || c == '?' || c == '+') {
      separate();
      name += c == '*' ? "star" : c == '?' ? "qmark" : "plus";
      name += '_';
    } else {
      separate();
    }
  }
}

// The name of case `index` made of the texts `parts` (an empty part reads "empty").
template <class... Parts>
std::string case_name(std::size_t index, const Parts&... parts) {
  std::string text;
  bool first = true;
  auto add = [&](std::string_view part) {
    if (!first) {
      while (!text.empty() && text.back() == '_') text.pop_back();
      text += "__";
    }
    first = false;
    if (part.empty()) text += "empty";
    else append_case_text(text, part);
  };
  (add(std::string_view(parts)), ...);
  while (!text.empty() && text.back() == '_') text.pop_back();
  while (!text.empty() && text.front() == '_') text.erase(0, 1);
  if (text.size() > kCaseNameTextLimit) text.resize(kCaseNameTextLimit);
  while (!text.empty() && text.back() == '_') text.pop_back();
  std::string name = std::to_string(index);
  if (!text.empty()) name += "_" + text;
  return name;
}

// A name generator for INSTANTIATE_TEST_SUITE_P that names each case from `describe(param)`,
// which returns the case's texts as a tuple of string-like values.
template <class Describe>
auto case_names(Describe describe) {
  return [describe](const auto& info) {
    return std::apply([&](const auto&... parts) { return case_name(info.index, parts...); }, describe(info.param));
  };
}

}  // namespace weft::testing_support
