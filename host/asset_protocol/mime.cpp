/*
 * Chooses a MIME type for an asset. The content's leading bytes are checked against a fixed list
 * of signatures, in list order, and the first match wins; an extension table is the fallback. The
 * tables are constant and no function keeps any state.
 */
#include "asset_protocol/mime.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace weft::asset_protocol {
namespace {

using Bytes = std::span<const uint8_t>;

// Content too short to hold the signature at the offset never matches, so no check reads past the
// end.
bool starts_with(Bytes content, std::string_view signature, size_t offset = 0) {
  if (content.size() < offset + signature.size()) return false;
  return std::equal(signature.begin(), signature.end(), content.begin() + static_cast<long>(offset),
                    [](char expected, uint8_t actual) { return static_cast<uint8_t>(expected) == actual; });
}

// A string_view with an explicit length keeps the embedded zero bytes, which a plain literal would
// stop at.
bool is_wasm(Bytes c) { return starts_with(c, std::string_view("\0asm\x01\0\0\0", 8)); }
// The literal is split after the \x7f escape so that "E" is not read as part of that hex escape.
bool is_elf(Bytes c) { return starts_with(c, "\x7f" "ELF"); }
bool is_pdf(Bytes c) { return starts_with(c, "%PDF-"); }
bool is_png(Bytes c) { return starts_with(c, "\x89PNG\r\n\x1a\n"); }
bool is_jpeg(Bytes c) { return starts_with(c, "\xff\xd8\xff"); }
bool is_gif(Bytes c) { return starts_with(c, "GIF87a") || starts_with(c, "GIF89a"); }
// Bytes 4 to 7 hold a size and are not checked.
bool is_webp(Bytes c) { return starts_with(c, "RIFF") && starts_with(c, "WEBP", 8); }
// "BM", then four bytes of file size and four reserved zero bytes, then the pixel offset.
bool is_bmp(Bytes c) { return c.size() >= 14 && starts_with(c, "BM") && starts_with(c, std::string_view("\0\0\0\0", 4), 6); }
// Reserved 0, type 1 (icon), and at least one image.
bool is_ico(Bytes c) { return c.size() >= 6 && starts_with(c, std::string_view("\0\0\x01\0", 4)) && (c[4] | c[5]) != 0; }
bool is_woff(Bytes c) { return starts_with(c, "wOFF"); }
bool is_woff2(Bytes c) { return starts_with(c, "wOF2"); }
bool is_ttf(Bytes c) { return starts_with(c, std::string_view("\0\x01\0\0\0", 5)); }
bool is_otf(Bytes c) { return starts_with(c, std::string_view("OTTO\0", 5)); }
bool is_zip(Bytes c) {
  return starts_with(c, "PK\x03\x04") || starts_with(c, "PK\x05\x06") || starts_with(c, "PK\x07\x08");
}
bool is_gzip(Bytes c) { return starts_with(c, "\x1f\x8b\x08"); }

// Only ASCII letters are uppercased, which makes the comparison with the uppercase tags ignore
// letter case.
char ascii_upper(uint8_t c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

// After leading white space, one of the opening tags below in any letter case, followed by a
// blank or ">".
bool is_html(Bytes c) {
  static constexpr std::array<std::string_view, 17> kTags = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1",  "<DIV", "<FONT", "<TABLE",
      "<A",             "<STYLE", "<TITLE", "<B",    "<BODY",   "<BR", "<P",   "<!--"};
  size_t start = 0;
  while (start < c.size() && (c[start] == '\t' || c[start] == '\n' || c[start] == '\f' || c[start] == '\r' || c[start] == ' '))
    ++start;
  for (std::string_view tag : kTags) {
    // One byte after the tag is needed for the following character. Example: "<p>" matches "<P"
    // because the next byte is ">", while "<pre>" fails it because the next byte is "r".
    if (c.size() < start + tag.size() + 1) continue;
    bool same = true;
    for (size_t i = 0; i < tag.size() && same; ++i) same = ascii_upper(c[start + i]) == tag[i];
    const uint8_t next = c[start + tag.size()];
    if (same && (next == ' ' || next == '>')) return true;
  }
  return false;
}

bool is_xml(Bytes c) { return starts_with(c, "<?xml "); }
bool is_shell_script(Bytes c) { return starts_with(c, "#!/"); }

struct Kind {
  bool (*matches)(Bytes);
  std::string_view mime_type;
};

// Order matters: the first passing test wins, so the binary formats are tried before the text
// checks.
constexpr Kind kKinds[] = {
    {is_wasm, "application/wasm"},
    {is_elf, "application/x-executable"},
    {is_pdf, "application/pdf"},
    {is_png, "image/png"},
    {is_jpeg, "image/jpeg"},
    {is_gif, "image/gif"},
    {is_webp, "image/webp"},
    {is_bmp, "image/bmp"},
    {is_ico, "image/vnd.microsoft.icon"},
    {is_woff, "font/woff"},
    {is_woff2, "font/woff2"},
    {is_ttf, "font/ttf"},
    {is_otf, "font/otf"},
    {is_zip, "application/zip"},
    {is_gzip, "application/gzip"},
    {is_html, "text/html"},
    {is_xml, "text/xml"},
    {is_shell_script, "text/x-shellscript"},
};

struct Extension {
  std::string_view extension;
  std::string_view mime_type;
};

// Extensions are compared exactly, so "CSS" or "Html" fall to the default.
constexpr Extension kExtensions[] = {
    {"bin", "application/octet-stream"},
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
};

}  // namespace

std::optional<std::string_view> sniff_content_type(std::span<const uint8_t> content) {
  for (const Kind& kind : kKinds)
    if (kind.matches(content)) return kind.mime_type;
  return std::nullopt;
}

std::string_view mime_from_extension(std::string_view path) {
  const size_t dot = path.rfind('.');
  // A path without a dot is compared whole. The search covers the whole path, so "/a.b/file"
  // yields "b/file", which matches nothing.
  const std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
  for (const Extension& entry : kExtensions)
    if (entry.extension == extension) return entry.mime_type;
  return "text/html";
}

std::string_view mime_for_asset(std::span<const uint8_t> content, std::string_view path) {
  // SVG content beginning "<?xml " would sniff as text/xml, so for ".svg" paths the extension
  // decides.
  if (!path.ends_with(".svg")) {
    // A sniffed type overrides the extension. Example: PNG bytes in "logo.txt" are served as
    // image/png.
    if (const auto sniffed = sniff_content_type(content); sniffed && *sniffed != "text/plain") return *sniffed;
  }
  return mime_from_extension(path);
}

}  // namespace weft::asset_protocol
