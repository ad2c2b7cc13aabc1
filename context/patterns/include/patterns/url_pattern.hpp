#pragma once
// URL patterns as the WHATWG URL Pattern standard defines them, built from a constructor string
// such as "https://*.example.com/*" and tested against URLs.
//
// Supported: the constructor-string parser (without a base URL), the eight components, fixed
// text, "*" wildcards, named groups (":name"), "{...}" groups, the modifiers "?", "*" and "+",
// regexp groups ("(...)", run with the ECMAScript grammar of the C++ library), and the standard's
// test of every component. A constructor string that names a hostname but no port matches the
// scheme's default port only. Not supported: the dictionary form, base URLs, the ignoreCase
// option and the group values of exec().

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "patterns/url.hpp"

namespace weft::patterns {

enum class UrlComponent { kProtocol, kUsername, kPassword, kHostname, kPort, kPathname, kSearch, kHash };
inline constexpr size_t kUrlComponentCount = 8;

class UrlPattern {
 public:
  // Fails (the standard's TypeError) with a text naming the pattern and the fault.
  static Result<UrlPattern> compile(std::string_view constructor_string);

  // Parses `url` and tests it; a text that does not parse as an absolute URL matches nothing.
  bool test(std::string_view url) const;
  bool test(const UrlComponents& components) const;

  const std::string& text() const;
  // The pattern text of one component after the constructor string was split and the defaults
  // applied (a missing component is "*"), as the compiled component was made from it.
  const std::string& component_text(UrlComponent component) const;

  struct Compiled;

 private:
  explicit UrlPattern(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace weft::patterns
