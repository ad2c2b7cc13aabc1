// Reading a command-scheme request. The input is a request in the manner of HTTP: the first line
// is the request's path, every further line up to an empty one a "Name: value" header, the rest
// the body. Half of the inputs carry the process's invoke key among their headers when they name
// none, so that reading reaches the body. The body is read whole and, as a large body arrives,
// in two pieces cut where the input's size says: both readings must agree.

#include <string>

#include "bridge/request_reading.hpp"
#include "fuzz_support.hpp"

using namespace weft;

namespace {

constexpr std::string_view kKey = "0123456789abcdefghij";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest = fuzz::input_text(data, size);
  weft::platform::SchemeRequest request;
  request.method = "POST";
  auto [path, after_path] = fuzz::split_line(rest);
  request.uri = "ipc://localhost/" + std::string(path);
  rest = after_path;
  while (!rest.empty()) {
    auto [line, next] = fuzz::split_line(rest);
    rest = next;
    if (line.empty()) break;
    const size_t colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    request.headers.emplace_back(std::string(name), std::string(value));
  }
  if (!request.header("Weft-Invoke-Key") && size % 2 == 0) request.headers.emplace_back("Weft-Invoke-Key", kKey);
  const std::string body(rest);
  // Reading takes the request's parts; what the checks compare against is kept first.
  const std::string uri = request.uri;
  const std::string* key_header = request.header("Weft-Invoke-Key");
  const std::string key = key_header ? *key_header : "";

  weft::bridge::BodyKind kind = weft::bridge::BodyKind::Unread;
  auto read = weft::bridge::read_command_head(request, kKey, kind);
  if (!read) return 0;
  fuzz::require(read->command == weft::bridge::command_name_from_uri(uri), "the command is the request's path", uri);
  fuzz::require(read->invoke_key == key, "the invoke key is the header's", key);
  weft::platform::RequestBody whole;
  whole.pieces.emplace_back(body.begin(), body.end());
  weft::platform::RequestBody cut;
  const size_t at = body.empty() ? 0 : size % (body.size() + 1);
  cut.pieces.emplace_back(body.begin(), body.begin() + at);
  cut.pieces.emplace_back(body.begin() + at, body.end());
  auto once = weft::bridge::read_command_payload(kind, std::move(whole));
  auto pieces = weft::bridge::read_command_payload(kind, std::move(cut));
  fuzz::require(once.has_value() == pieces.has_value() && (once ? *once == *pieces : once.error().message == pieces.error().message),
                "a body in pieces reads as the whole body", body);
  return 0;
}
