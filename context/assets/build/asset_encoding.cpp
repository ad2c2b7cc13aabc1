/*
 * Produces the two build-time encodings of an asset: a brotli stream compressed in a single call
 * into a buffer of the encoder's worst-case size, and a CSP hash source built from GLib's SHA-256
 * checksum and base64.
 */
#include "asset_encoding.hpp"

#include <algorithm>
#include <memory>

#include <brotli/encode.h>
#include <glib.h>

namespace weft::context {

Result<std::vector<uint8_t>> compress_brotli_stream(std::span<const uint8_t> content) {
  // An empty input still makes a stream of a few bytes.
  std::vector<uint8_t> stream(std::max<size_t>(BrotliEncoderMaxCompressedSize(content.size()), 16));
  // Goes in as the buffer's capacity; on return it holds the number of bytes written, which the
  // resize keeps.
  size_t encoded_size = stream.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                             content.data(), &encoded_size, stream.data()))
    return fail("brotli compression failed");
  stream.resize(encoded_size);
  return stream;
}

std::string csp_sha256_source(std::span<const uint8_t> content) {
  struct ChecksumFree {
    void operator()(GChecksum* checksum) const { g_checksum_free(checksum); }
  };
  std::unique_ptr<GChecksum, ChecksumFree> checksum(g_checksum_new(G_CHECKSUM_SHA256));
  g_checksum_update(checksum.get(), content.data(), static_cast<gssize>(content.size()));
  guint8 digest[32];
  gsize digest_size = sizeof digest;
  g_checksum_get_digest(checksum.get(), digest, &digest_size);

  struct TextFree {
    void operator()(gchar* text) const { g_free(text); }
  };
  // The 32-byte digest encodes to 44 base64 characters ending in one "=", which with the nine
  // quote and prefix characters gives 53.
  std::unique_ptr<gchar, TextFree> base64(g_base64_encode(digest, digest_size));
  return "'sha256-" + std::string(base64.get()) + "'";
}

}  // namespace weft::context
