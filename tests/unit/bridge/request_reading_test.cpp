/*
 * These tests cover how the bridge turns a scheme request into a command request.
 * read_command_head first takes the command name from the URI path, checks the media type, invoke
 * key, origin and the two callback ids, and chooses how the body will be read.
 * read_command_payload then decodes the body as JSON or raw bytes. The local read_command_request
 * chains the two steps the way the bridge does. The tests also cover failure texts and their
 * order, the rule that a request carrying another invoke key keeps its body unread, JSON parsed
 * from pieces under a nesting limit, media type parsing and UTF-8 handling.
 */
#include "bridge/request_reading.hpp"

#include <gtest/gtest.h>

#include "bridge/json_reading.hpp"
#include "bridge/media_type.hpp"
#include "bridge/text_codec.hpp"

namespace weft::bridge {
namespace {

// This key must match the Weft-Invoke-Key header set by good_request, so each test reaches its
// failure by changing just one header.
constexpr std::string_view kKey = "0123456789abcdefghij";

// good_request carries every header reading needs. Weft-Error is 4294967295, the largest 32-bit
// value, so the top of the accepted callback range is exercised.
platform::SchemeRequest good_request() {
  platform::SchemeRequest request;
  request.method = "POST";
  request.uri = "ipc://localhost/greet";
  request.headers = {{"Content-Type", "application/json"},
                     {"Weft-Invoke-Key", "0123456789abcdefghij"},
                     {"Origin", "weft://localhost"},
                     {"Weft-Callback", "12"},
                     {"Weft-Error", "4294967295"}};
  request.set_body(R"({"name":"Ada"})");
  return request;
}

// The head, then the body as the bridge reads it (the bodies here are read at once).
weft::Result<CommandRequest> read_command_request(platform::SchemeRequest& request, std::string_view key) {
  // read_command_head sets kind. If kind is still Unread afterwards, the body is not touched and
  // the head is returned with whatever payload it already has.
  BodyKind kind = BodyKind::Unread;
  auto head = read_command_head(request, key, kind);
  if (!head || kind == BodyKind::Unread) return head;
  std::optional<weft::Result<shell::CommandPayload>> payload;
  // This assumes the request calls the body callback before read_body returns. If it does not,
  // payload stays empty and the helper reports that rather than waiting.
  request.read_body([&](weft::Result<platform::RequestBody> body) {
    // A failed body read passes its error through unchanged. Otherwise the body is decoded
    // according to the kind the head chose.
    payload = body ? read_command_payload(kind, std::move(*body)) : std::unexpected(body.error());
  });
  if (!payload) return weft::fail("the body was not read at once");
  if (!*payload) return std::unexpected(payload->error());
  head->payload = std::move(**payload);
  return head;
}

void set_header(platform::SchemeRequest& request, std::string_view name, std::optional<std::string> value) {
  // Every header with exactly this name, compared case-sensitively, is removed first. So a nullopt
  // value deletes the header, and setting a value never leaves two copies.
  std::erase_if(request.headers, [&](const auto& h) { return h.first == name; });
  if (value) request.headers.emplace_back(std::string(name), *value);
}

TEST(RequestReading, ReadsAWellFormedRequest) {
  auto request = good_request();
  auto read = read_command_request(request, kKey);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->command, "greet");
  EXPECT_EQ(read->callback, 12u);
  EXPECT_EQ(read->error, 4294967295u);
  EXPECT_EQ(read->origin, "weft://localhost");
  EXPECT_EQ(read->invoke_key, "0123456789abcdefghij");
  EXPECT_EQ(std::get<nlohmann::json>(read->payload), nlohmann::json({{"name", "Ada"}}));
  // All five headers of good_request are carried on the result, not only the ones reading
  // consumed.
  EXPECT_EQ(read->headers.size(), 5u);
}

TEST(RequestReading, CommandNameIsThePercentDecodedPath) {
  struct Case {
    std::string uri;
    std::string command;
  };
  // The command is the path after the host, percent-decoded, with the query and fragment dropped.
  // A bare or missing path gives an empty name. Decoded bytes that are not valid UTF-8 are
  // replaced. A % without two hex digits after it is kept literally.
  const Case cases[] = {
      {"ipc://localhost/plugin%3Aevent%7Clisten", "plugin:event|listen"},
      {"ipc://localhost/greet?x=1#y", "greet"},
      {"ipc://localhost/", ""},
      {"ipc://localhost", ""},
      {"ipc://localhost/%E4%BD%A0", "\xE4\xBD\xA0"},
      // Not UTF-8: a lone continuation byte and a truncated sequence each become one U+FFFD.
      {"ipc://localhost/a%80b%E4%BDc", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c"},
      {"ipc://localhost/100%", "100%"},
      {"ipc://localhost/a%2", "a%2"},
  };
  for (const auto& c : cases) EXPECT_EQ(command_name_from_uri(c.uri), c.command) << c.uri;
}

// Every reading failure, in the order reading checks them: a request with several faults
// reports the first.
TEST(RequestReading, FailuresHaveTheirTextsAndOrder) {
  struct Case {
    std::string what;
    std::string header;
    std::optional<std::string> value;
    std::string text;
  };
  // Each row changes one header of an otherwise good request, so exactly one fault is present. A
  // header value with a control or non-ASCII byte counts as "not a string". The origin "null" is
  // refused as not a URL. A callback with a sign, a leading blank or a value above 2^32 - 1 is not
  // numeric. A media type that parses but is not plain application/json is refused only after
  // every header has passed.
  const Case cases[] = {
      {"media type that does not parse", "Content-Type", "json", "unknown content type"},
      {"media type without subtype", "Content-Type", "application/", "unknown content type"},
      {"bad parameter", "Content-Type", "application/json; charset", "unknown content type"},
      {"no invoke key", "Weft-Invoke-Key", std::nullopt, "missing Weft-Invoke-Key header"},
      {"invoke key not text", "Weft-Invoke-Key", "caf\xC3\xA9", "Weft invoke key header value must be a string"},
      {"no origin", "Origin", std::nullopt, "missing Origin header"},
      {"origin not text", "Origin", "https://\x01", "Origin header value must be a string"},
      {"opaque origin", "Origin", "null", "Origin header is not a valid URL"},
      {"no callback", "Weft-Callback", std::nullopt, "missing Weft-Callback header"},
      {"callback not text", "Weft-Callback", "1\x7F", "Weft callback header value must be a string"},
      {"callback not a number", "Weft-Callback", "abc", "Weft callback header value must be a numeric string"},
      {"callback negative", "Weft-Callback", "-1", "Weft callback header value must be a numeric string"},
      {"callback too large", "Weft-Callback", "4294967296", "Weft callback header value must be a numeric string"},
      {"no error callback", "Weft-Error", std::nullopt, "missing Weft-Error header"},
      {"error callback not text", "Weft-Error", "\xFF", "Weft error header value must be a string"},
      {"error callback with blank", "Weft-Error", " 7", "Weft error header value must be a numeric string"},
      {"other media type", "Content-Type", "text/plain", "content type text/plain is not implemented"},
      {"json with parameters", "Content-Type", "application/json; charset=utf-8",
       "content type application/json; charset=utf-8 is not implemented"},
  };
  for (const auto& c : cases) {
    auto request = good_request();
    set_header(request, c.header, c.value);
    auto read = read_command_request(request, kKey);
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error().message, c.text) << c.what;
  }

  // Content type is checked before the invoke key, the invoke key before Origin.
  auto request = good_request();
  // A media type that fails to parse is reported even though the invoke key is also missing. The
  // second request shows a missing key reported ahead of a missing origin.
  set_header(request, "Content-Type", "bad");
  set_header(request, "Weft-Invoke-Key", std::nullopt);
  EXPECT_EQ(read_command_request(request, kKey).error().message, "unknown content type");
  request = good_request();
  set_header(request, "Origin", std::nullopt);
  set_header(request, "Weft-Invoke-Key", std::nullopt);
  EXPECT_EQ(read_command_request(request, kKey).error().message, "missing Weft-Invoke-Key header");
}

TEST(RequestReading, BodyFollowsTheMediaType) {
  // No content type, or one that is not plain text, counts as raw bytes.
  for (std::optional<std::string> type : {std::optional<std::string>(), std::optional<std::string>("\xE9/x")}) {
    auto request = good_request();
    set_header(request, "Content-Type", type);
    request.set_body(std::string("\x00\x01\xFF", 3));
    auto read = read_command_request(request, kKey);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(std::get<shell::RawBytes>(read->payload), (shell::RawBytes{0, 1, 255}));
  }
  // Media types compare without regard to case.
  auto request = good_request();
  // The media type essence is compared without regard to letter case, so this mixed-case type is
  // still read as JSON.
  set_header(request, "Content-Type", "Application/JSON");
  EXPECT_TRUE(read_command_request(request, kKey));

  request = good_request();
  // An empty JSON body reads as an empty object, not as a parse error.
  request.set_body("");
  auto empty = read_command_request(request, kKey);
  ASSERT_TRUE(empty);
  EXPECT_EQ(std::get<nlohmann::json>(empty->payload), nlohmann::json::object());

  request = good_request();
  request.set_body("{\"name\":");
  auto broken = read_command_request(request, kKey);
  ASSERT_FALSE(broken);
  // The cut-off body {"name": is 8 bytes long, so the error points to column 9, just past its end.
  EXPECT_TRUE(broken.error().message.starts_with("parse error at line 1, column 9")) << broken.error().message;
}

// The key differs from kKey only in the case of its last letter, so keys are compared exactly. The
// reader records whether it was called. For both JSON and octet-stream, the request still reads
// successfully with an empty-object payload and the body untouched.
TEST(RequestReading, TheBodyOfARequestWithAnotherKeyIsNeverRead) {
  for (const char* type : {"application/json", "application/octet-stream"}) {
    auto request = good_request();
    set_header(request, "Content-Type", type);
    set_header(request, "Weft-Invoke-Key", "0123456789abcdefghiJ");
    bool read_body = false;
    request.body_reader = [&](platform::BodyDone done) {
      read_body = true;
      done(platform::RequestBody{{{'{'}}});
    };
    auto read = read_command_request(request, kKey);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_FALSE(read_body) << type;
    EXPECT_EQ(std::get<nlohmann::json>(read->payload), nlohmann::json::object());
  }
  // The media type is still judged without the body.
  auto request = good_request();
  set_header(request, "Content-Type", "text/plain");
  // Even with a wrong key, the unsupported media type is reported, because that check needs only
  // the head.
  set_header(request, "Weft-Invoke-Key", "x");
  EXPECT_EQ(read_command_request(request, kKey).error().message, "content type text/plain is not implemented");
}

TEST(RequestReading, DeeplyNestedJsonIsRefusedBeforeParsing) {
  auto request = good_request();
  // The body is 200,000 opening brackets followed by as many closing ones. It is refused with the
  // nesting error, not a parse error or a crash from deep recursion.
  request.set_body(std::string(200000, '[') + std::string(200000, ']'));
  auto read = read_command_request(request, kKey);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "recursion limit exceeded");

  // Brackets inside strings do not count; 128 levels are fine.
  request = good_request();
  // The 500 brackets sit inside a string value and do not count. The 127 nested arrays inside the
  // outer object make 128 levels, which is accepted.
  request.set_body("{\"a\":\"" + std::string(500, '[') + "\"," + "\"b\":" + std::string(127, '[') + std::string(127, ']') + "}");
  EXPECT_TRUE(read_command_request(request, kKey));
}

// A large body arrives in pieces; the pieces read as the one text they make, wherever they are cut:
// inside an escape, a character of several bytes, a string holding brackets, or a number.
TEST(JsonReading, PiecesReadAsTheWholeTextWhereverTheyAreCut) {
  // The string in deep starts with an escaped quote and then 140 brackets. A piece reader that
  // took the escaped quote for the end of the string would count those brackets and wrongly refuse
  // the text.
  const std::string deep = "{\"a\":\"\\\"" + std::string(140, '[') + "\"," + "\"b\":" + std::string(127, '[') +
                           std::string(127, ']') + "}";
  const std::string texts[] = {
      R"({"name":"Ada \"q\" \\ \u00e9 é 𝄞","n":[12345,-6.5e3,true,null,{"c":[]}]})",
      deep,                                                    // brackets inside a string do not count
      std::string(129, '[') + std::string(129, ']'),          // one level too deep
      R"({"name":"Ada", "n":[1,2)",                           // cut short
  };
  // outcome reduces a result to one comparable text: the dump on success, or the error message.
  // Whole and pieced readings are therefore compared whether they succeed or fail.
  auto outcome = [](const weft::Result<nlohmann::json>& r) { return r ? r->dump() : "error: " + r.error().message; };
  for (const auto& text : texts) {
    const std::string whole = outcome(parse_json(text));
    // Every cut from 0 to size inclusive is tried, so an empty first piece and an empty last piece
    // are covered too.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      std::vector<std::vector<uint8_t>> pieces{{text.begin(), text.begin() + cut}, {text.begin() + cut, text.end()}};
      ASSERT_EQ(outcome(parse_json(pieces)), whole) << text << " cut at " << cut;
    }
    std::vector<std::vector<uint8_t>> bytes;
    for (char c : text) bytes.push_back({static_cast<uint8_t>(c)});
    EXPECT_EQ(outcome(parse_json(bytes)), whole) << text << " in pieces of one byte";
  }
  // texts[2] nests 129 levels, one past the 128 that are accepted.
  EXPECT_EQ(outcome(parse_json(texts[2])), "error: recursion limit exceeded");
  EXPECT_NE(outcome(parse_json(texts[1])).substr(0, 6), "error:");
}

TEST(MediaType, ParsesTypeSubtypeAndParameters) {
  // Surrounding blanks are trimmed and case is folded, so is("text/html") holds for "  text/HTML
  // ".
  auto plain = parse_media_type("  text/HTML ");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->is("text/html"));
  auto with = parse_media_type("text/plain ; charset=\"utf-8\";q=1");
  ASSERT_TRUE(with);
  EXPECT_EQ(with->essence, "text/plain");
  // is is false once any parameter is present, even though the essence is text/plain. This is why
  // "application/json; charset=utf-8" is refused during request reading.
  EXPECT_FALSE(with->is("text/plain"));
  // Refused forms: an empty type or subtype, a blank inside the type, a trailing semicolon, a
  // parameter with no value or no '=', an unclosed quoted value, and a blank inside the subtype.
  for (const char* bad : {"", "/", "a/", "/b", "a b/c", "a/b;", "a/b;c=", "a/b;c=\"open", "a/b c"})
    EXPECT_FALSE(parse_media_type(bad)) << bad;
}

TEST(TextCodec, VisibleAsciiAllowsSpaceAndTabOnly) {
  // Tab and space are allowed, while a newline, DEL (0x7F) and any byte above 0x7F are refused.
  // This is the "must be a string" test applied to header values.
  EXPECT_TRUE(is_visible_ascii("abc ~\t!"));
  EXPECT_FALSE(is_visible_ascii("a\nb"));
  EXPECT_FALSE(is_visible_ascii("\x7F"));
  EXPECT_FALSE(is_visible_ascii("\xC3\xA9"));
}

// A truncated but well-started sequence becomes one replacement character. Bytes that cannot
// continue a valid sequence, such as encoded surrogates, overlong forms and the lead byte 0xF5,
// are each replaced on their own.
TEST(TextCodec, LossyUtf8ReplacesMaximalSubparts) {
  EXPECT_EQ(utf8_lossy("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8_lossy("\xF0\x9F\x98"), "\xEF\xBF\xBD");                   // truncated: one replacement
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate: each byte
  EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");            // overlong
  EXPECT_EQ(utf8_lossy("a\xF5z"), "a\xEF\xBF\xBDz");
}

}  // namespace
}  // namespace weft::bridge
