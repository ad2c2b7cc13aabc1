/*
 * Tests content sniffing from leading bytes, the extension table, and how mime_for_asset combines
 * the two. Sniffing gives a type only for a known signature or a narrow HTML rule, and nothing for
 * scripts or plain text. The extension lookup is case-sensitive, takes the part after the last dot
 * or the whole name when there is no dot, and falls back to text/html. mime_for_asset prefers a
 * sniffed type, except that an .svg name always wins.
 */
#include <gtest/gtest.h>

#include <string>

#include "asset_protocol/mime.hpp"

namespace weft::asset_protocol {
namespace {

// A view into the string's storage, valid only while that string lives; every caller passes a
// string that outlives the call.
std::span<const uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Cases built with an explicit length keep their embedded zero bytes, which a plain C string would
// cut off.
TEST(ContentSniffer, RecognisesEachKindByItsSignature) {
  const std::pair<std::string, const char*> cases[] = {
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "image/png"},
      {"GIF89a\x0c\x02", "image/gif"},
      {"GIF87a\x01\x00", "image/gif"},
      {"\xff\xd8\xff\xe0\0\x10JFIF", "image/jpeg"},
      {std::string("RIFF\x24\0\0\0WEBPVP8 ", 16), "image/webp"},
      {std::string("BM\x36\0\0\0\0\0\0\0\x36\0\0\0", 14), "image/bmp"},
      {std::string("\0\0\x01\0\x01\0\x80\x80", 8), "image/vnd.microsoft.icon"},
      {"%PDF-1.7\n", "application/pdf"},
      {"PK\x03\x04\x14\0", "application/zip"},
      {"wOFF\0\x01\0\0", "font/woff"},
      {"wOF2\0\x01\0\0", "font/woff2"},
      {"<?xml version=\"1.0\"?><svg/>", "text/xml"},
      {"#!/bin/sh\necho", "text/x-shellscript"},
      {std::string("\0asm\x01\0\0\0", 8), "application/wasm"},
  };
  for (const auto& [content, mime] : cases) {
    const auto sniffed = sniff_content_type(bytes(content));
    ASSERT_TRUE(sniffed) << mime;
    EXPECT_EQ(*sniffed, mime);
  }
}

// After optional space, tab, CR, LF or form feed, the content must start with one of the listed
// tags in any letter case, followed by a blank or >, with at least one more byte after the tag.
TEST(ContentSniffer, HtmlRule) {
  const std::pair<const char*, bool> cases[] = {
      {"<!DOCTYPE html>\n<html lang=\"en\">", true},
      {"<!doctype HTML >", true},
      {" \t\r\n\f<html>", true},
      {"<HEAD>", true},
      {"<script src=x>", true},
      {"<iframe ", true},
      {"<h1>Title</h1>", true},
      {"<div class=box>", true},
      {"<font ", true},
      {"<table>", true},
      {"<a href=x>", true},
      {"<style>", true},
      {"<title>", true},
      {"<b>", true},
      {"<body>", true},
      {"<br>", true},
      {"<p>", true},
      {"<!-- note -->", true},
      {"<!--note-->", false},   // the tag must be followed by a blank or ">"
      {"<html", false},         // ... and the content must go on
      {"<htmlx>", false},
      {"<span>", false},
      {"<pre>", false},
      {"x<html>", false},
      {"\v<html>", false},      // vertical tab is not leading white space here
      {"<h2>", false},
  };
  for (const auto& [content, html] : cases) {
    const auto sniffed = sniff_content_type(bytes(content));
    EXPECT_EQ(sniffed == std::optional<std::string_view>("text/html"), html) << content;
  }
}

// Empty content and a prefix shorter than a full signature, such as BM alone, get no type.
TEST(ContentSniffer, NothingForScriptsAndText) {
  for (const char* content : {"// The splash page's module script.\nexport {};\n", "import x from './a.js';",
                              "export {};", "\"use strict\";", "", "BM", "hello", "{\"a\":1}"})
    EXPECT_FALSE(sniff_content_type(bytes(content))) << content;
}

// The lookup matches the exact extension: a.JS and a.png both fall back to text/html, so upper
// case and png are not in this table.
TEST(MimeType, ExtensionTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.bin", "application/octet-stream"}, {"a.css", "text/css"},       {"a.less", "text/css"},
      {"a.sass", "text/css"},                {"a.styl", "text/css"},      {"a.csv", "text/csv"},
      {"a.html", "text/html"},               {"a.ico", "image/vnd.microsoft.icon"},
      {"assets/index-qxhO_78O.js", "text/javascript"},                    {"a.mjs", "text/javascript"},
      {"a.json", "application/json"},        {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},                {"a.rtf", "application/rtf"}, {"a.svg", "image/svg+xml"},
      {"a.txt", "text/plain"},               {"a.JS", "text/html"},        {"a.png", "text/html"},
      {"js", "text/javascript"},             {"index", "text/html"},       {"a.b/c", "text/html"},
  };
  for (const auto& [path, mime] : cases) EXPECT_EQ(mime_from_extension(path), mime) << path;
}

// HTML sniffed from a .png or js name overrides the extension, but an .svg name keeps
// image/svg+xml; a script is never sniffed, so its extension decides.
TEST(MimeType, SniffingComesBeforeTheExtensionExceptForSvg) {
  const std::string page = "<!DOCTYPE html><html></html>";
  const std::string script = "export {};";
  EXPECT_EQ(mime_for_asset(bytes(page), "missing.png"), "text/html");
  EXPECT_EQ(mime_for_asset(bytes(page), "js"), "text/html");
  EXPECT_EQ(mime_for_asset(bytes(page), "missing.svg"), "image/svg+xml");
  EXPECT_EQ(mime_for_asset(bytes(script), "assets/index-qxhO_78O.js"), "text/javascript");
  EXPECT_EQ(mime_for_asset(bytes(script), "js"), "text/javascript");
  EXPECT_EQ(mime_for_asset(bytes(std::string("GIF89a..")), "rocket.txt"), "image/gif");
}

}  // namespace
}  // namespace weft::asset_protocol
