/*
 * Reads a command-scheme request in two stages. read_command_head checks the headers in a fixed
 * order, returns the first failure's text and sets a BodyKind. read_command_payload then reads the
 * body according to that kind, possibly on another thread. The kind is set to read the body only
 * when the request's invoke key equals the process key, so callers must pass the kind from the
 * first call into the second.
 */
#include "bridge/request_reading.hpp"

#include <charconv>
#include <optional>

#include "bridge/bridge_names.hpp"
#include "bridge/json_reading.hpp"
#include "bridge/media_type.hpp"
#include "bridge/text_codec.hpp"
#include "patterns/url.hpp"

namespace weft::bridge {

namespace {

constexpr std::string_view kShellName = "Weft";

std::optional<uint32_t> parse_decimal_u32(std::string_view text) {
  // Only digits pass this check, so signs, blanks and "+1" fail before from_chars; values above
  // 4294967295 fail on its out-of-range error.
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A callback-id header: present, plain text, a decimal unsigned 32-bit number. `role` names it
// in the texts ("callback", "error").
weft::Result<uint32_t> read_id_header(const platform::SchemeRequest& request, std::string_view name,
                                         std::string_view role) {
  // Checks run in the order present, plain text, numeric, so "12a" fails with the numeric-string
  // text and "1\n" with the string text.
  const std::string* value = request.header(name);
  if (!value) return weft::fail("missing " + std::string(name) + " header");
  if (!is_visible_ascii(*value))
    return weft::fail(std::string(kShellName) + " " + std::string(role) + " header value must be a string");
  auto id = parse_decimal_u32(*value);
  if (!id)
    return weft::fail(std::string(kShellName) + " " + std::string(role) + " header value must be a numeric string");
  return *id;
}

}  // namespace

std::string command_name_from_uri(std::string_view uri) {
  std::string_view rest = uri;
  if (const size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
    rest.remove_prefix(scheme_end + 3);
    const size_t path_start = rest.find_first_of("/?#");
    rest = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with('/')) rest.remove_prefix(1);
  return utf8_lossy(percent_decode(rest));
}

weft::Result<CommandRequest> read_command_head(const platform::SchemeRequest& request, std::string_view process_key,
                                                  BodyKind& kind) {
  CommandRequest out;
  kind = BodyKind::Unread;
  out.command = command_name_from_uri(request.uri);

  // With no Content-Type header, or one that is not plain text, the body counts as octet-stream.
  MediaType media_type{"application/octet-stream", "application/octet-stream", false};
  if (const std::string* value = request.header("Content-Type"); value && is_visible_ascii(*value)) {
    auto parsed = parse_media_type(*value);
    // A plain-text but malformed value fails here, before the invoke key or any other header is
    // looked at.
    if (!parsed) return weft::fail("unknown content type");
    media_type = std::move(*parsed);
  }

  const std::string* key = request.header(kInvokeKeyHeader);
  // The key, Origin and both callback ids are checked before the content type is judged supported,
  // so a request missing several headers reports the first missing one in this order.
  if (!key) return weft::fail("missing " + std::string(kInvokeKeyHeader) + " header");
  if (!is_visible_ascii(*key)) return weft::fail(std::string(kShellName) + " invoke key header value must be a string");
  out.invoke_key = *key;

  const std::string* origin = request.header("Origin");
  if (!origin) return weft::fail("missing Origin header");
  if (!is_visible_ascii(*origin)) return weft::fail("Origin header value must be a string");
  if (!weft::patterns::parse_url(*origin)) return weft::fail("Origin header is not a valid URL");
  out.origin = *origin;

  auto callback = read_id_header(request, kCallbackHeader, "callback");
  if (!callback) return std::unexpected(callback.error());
  out.callback = *callback;
  auto error = read_id_header(request, kErrorCallbackHeader, "error");
  if (!error) return std::unexpected(error.error());
  out.error = *error;

  // Any parameter makes a type unsupported: "application/json; charset=utf-8" fails with "content
  // type application/json; charset=utf-8 is not implemented".
  const bool raw = media_type.is("application/octet-stream");
  if (!raw && !media_type.is("application/json"))
    return weft::fail("content type " + media_type.text + " is not implemented");
  // The body of a request without the process's key is never read: dispatch drops the request
  // unanswered, and the engine cannot read every body a page can send (a Blob-backed one ends
  // the process), nor should a page that holds no key make the host read 100 MB.
  if (out.invoke_key == process_key) kind = raw ? BodyKind::Raw : BodyKind::Json;
  // The payload stays an empty object here; only read_command_payload gives it the body.
  out.payload = nlohmann::json::object();
  out.headers = request.headers;
  return out;
}

weft::Result<shell::CommandPayload> read_command_payload(BodyKind kind, platform::RequestBody body) {
  if (kind == BodyKind::Unread) return nlohmann::json::object();
  if (kind == BodyKind::Raw) return body.take_joined();
  // An empty JSON body yields an empty object rather than a parse error.
  if (body.size() == 0) return nlohmann::json::object();
  // A single piece is parsed as one text; several are parsed across the pieces in place, without
  // joining them first.
  auto parsed = body.pieces.size() == 1 ? parse_json(as_text(body.pieces.front())) : parse_json(body.pieces);
  if (!parsed) return std::unexpected(parsed.error());
  return std::move(*parsed);
}

}  // namespace weft::bridge
