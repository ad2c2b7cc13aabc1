/*
 * Turns command arguments into file system values: path text given plainly or as a file URL,
 * base-directory numbers, boolean option flags, and the open and write options. Plain paths are
 * refused when any part is `..`. File URLs instead have their dot segments resolved and are then
 * percent-decoded. Readers take the options object as a pointer that may be null, and then every
 * member takes its fallback.
 */
#include "fs_dialog/fs_arguments.hpp"

#include <cctype>
#include <tuple>
#include <vector>

#include "bridge/arguments.hpp"
#include "bridge/text_codec.hpp"
#include "fs_dialog/base_directories.hpp"

namespace weft::fs_dialog {
namespace {

namespace fs = std::filesystem;

// The scheme of an absolute URL: ASCII letter, then letters, digits, "+", "-" or ".", then ":".
std::optional<std::string_view> url_scheme(std::string_view text) {
  const size_t colon = text.find(':');
  // Example: "file:/tmp" gives the scheme "file", while ":x" and "x" (no colon) give none.
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  for (size_t i = 1; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return text.substr(0, colon);
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The path a file URL names: the host must be empty or "localhost"; dot segments are resolved as
// URL parsing does, then the segments are percent-decoded.
weft::Result<fs::path> file_url_path(std::string_view rest) {
  const auto invalid = [] { return weft::fail("URL is not a valid path"); };
  // The query and fragment are cut off before the host and path are read.
  const size_t end = rest.find_first_of("?#");
  rest = rest.substr(0, end);
  std::string_view path = rest;
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !iequals(host, "localhost")) return invalid();
    path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }
  std::vector<std::string> segments;
  size_t position = path.starts_with('/') ? 1 : 0;
  // The `<=` runs the loop once more after a trailing slash, which gives an empty last segment.
  while (position <= path.size()) {
    size_t next = path.find('/', position);
    if (next == std::string_view::npos) next = path.size();
    const std::string_view segment = path.substr(position, next - position);
    const bool last = next == path.size();
    // Example: "/a/b/../c" leaves the segments a and c, giving "/a/c". "/a/.." pops a and adds an
    // empty segment, giving "/". Encoded forms such as "%2e%2e" count as "..".
    if (segment == ".." || iequals(segment, "%2e%2e") || iequals(segment, ".%2e") || iequals(segment, "%2e.")) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (segment == "." || iequals(segment, "%2e")) {
      if (last) segments.emplace_back();
    } else {
      segments.emplace_back(segment);
    }
    position = next + 1;
  }
  std::string text;
  for (const auto& segment : segments) {
    const std::string decoded = bridge::percent_decode(segment);
    // A decoded segment may not hold a slash or NUL, so "%2F" cannot add a path level.
    if (decoded.find('/') != std::string::npos || decoded.find('\0') != std::string::npos) return invalid();
    text += '/';
    text += decoded;
  }
  if (text.empty()) text = "/";
  return fs::path(text);
}

}  // namespace

weft::Result<fs::path> path_from_text(std::string_view text, std::string_view key, std::string_view command) {
  // The system would read the path only up to a NUL: "ok.txt\0/etc/passwd" would name ok.txt.
  if (text.find('\0') != std::string_view::npos) return weft::fail("the path must not contain a NUL character");
  // One-letter schemes are left as plain paths, so "C:/x" is not read as a URL. Any longer scheme
  // other than `file`, in any letter case, fails.
  if (auto scheme = url_scheme(text); scheme && scheme->size() >= 2) {
    if (!iequals(*scheme, "file")) return weft::fail("URL is not a valid path");
    return file_url_path(text.substr(scheme->size() + 1));
  }
  const fs::path path(text);
  // Only a whole `..` part fails; names such as "a..b" pass.
  for (const auto& component : path) {
    if (component == "..") {
      return weft::fail(bridge::argument_error(
          key, command,
          "invalid value: " + bridge::describe_json_value(nlohmann::json(text)) +
              ", expected cannot traverse directory, rewrite the path without the use of `../`"));
    }
  }
  return path;
}

weft::Result<fs::path> read_path_argument(const shell::CommandInvocation& invocation, std::string_view key) {
  auto text = bridge::read_argument<std::string>(invocation, key, &bridge::to_string_value);
  if (!text) return std::unexpected(text.error());
  return path_from_text(*text, key, invocation.command);
}

weft::Result<std::optional<uint32_t>> read_base_directory(const nlohmann::json* options, std::string_view key,
                                                             std::string_view command) {
  // A null options pointer, a missing key or a JSON null all give an empty optional.
  if (!options) return std::optional<uint32_t>();
  auto found = options->find(key);
  if (found == options->end() || found->is_null()) return std::optional<uint32_t>();
  // Only integers in range are taken. Floats, strings and out-of-range integers fail with a
  // message listing every accepted number.
  if (found->is_number_integer()) {
    const auto number = found->get<int64_t>();
    if (number >= kFirstBaseDirectory && number <= kLastBaseDirectory) return std::optional<uint32_t>(number);
  }
  std::string expected;
  for (uint32_t n = kFirstBaseDirectory; n <= kLastBaseDirectory; ++n) {
    if (!expected.empty()) expected += ", ";
    expected += std::to_string(n);
  }
  return weft::fail(bridge::argument_error(
      "options", command, "invalid value: " + found->dump() + ", expected one of: " + expected));
}

weft::Result<bool> read_option_flag(const nlohmann::json* options, std::string_view member, bool fallback,
                                       std::string_view options_key, std::string_view command) {
  if (!options) return fallback;
  auto found = options->find(member);
  if (found == options->end() || found->is_null()) return fallback;
  if (!found->is_boolean()) {
    return weft::fail(bridge::argument_error(options_key, command, bridge::invalid_type(*found, "a boolean")));
  }
  return found->get<bool>();
}

weft::Result<const nlohmann::json*> read_options_argument(const shell::CommandInvocation& invocation) {
  auto options = bridge::optional_argument(invocation, "options");
  if (!options) return std::unexpected(options.error());
  if (*options && !(*options)->is_object()) {
    return weft::fail(bridge::argument_error("options", invocation.command, bridge::invalid_type(**options, "struct")));
  }
  return *options;
}

weft::Result<FileOpenOptions> read_open_options(const nlohmann::json* options, std::string_view command) {
  FileOpenOptions read;
  // The defaults are: `read` on and every other flag off. The first member that is not a boolean
  // stops the loop with its error.
  for (auto [member, target, fallback] : {std::tuple{"read", &read.read, true}, std::tuple{"write", &read.write, false},
                                          std::tuple{"append", &read.append, false},
                                          std::tuple{"truncate", &read.truncate, false},
                                          std::tuple{"create", &read.create, false},
                                          std::tuple{"createNew", &read.create_new, false}}) {
    auto flag = read_option_flag(options, member, fallback, "options", command);
    if (!flag) return std::unexpected(flag.error());
    *target = *flag;
  }
  return read;
}

FileWriteOptions parse_write_options(const std::string* text) {
  FileWriteOptions defaults;
  if (!text) return defaults;
  // Parsing does not throw here. Malformed text, a non-object, a flag that is not a boolean, or a
  // bad `baseDir` all return the full defaults, discarding members already read.
  auto parsed = nlohmann::json::parse(*text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return defaults;
  FileWriteOptions read;
  for (auto [member, target] : {std::pair{"append", &read.append}, std::pair{"create", &read.create},
                                std::pair{"createNew", &read.create_new}}) {
    auto found = parsed.find(member);
    if (found == parsed.end() || found->is_null()) continue;
    if (!found->is_boolean()) return defaults;
    *target = found->get<bool>();
  }
  // The command name is empty because any error here is replaced by the defaults.
  auto base = read_base_directory(&parsed, "baseDir", "");
  if (!base) return defaults;
  read.base_dir = *base;
  return read;
}

}  // namespace weft::fs_dialog
