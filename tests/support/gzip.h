// Text packed in gzip, by the test server's own library (cpp-httplib is built with zlib), for
// answers a client unpacks: a small body that grows many times over. ServePacked sends it
// as "Transfer-Encoding: gzip, chunked", which libcurl unpacks whether asked or not.
#pragma once

#include <httplib.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvane::test {

inline std::string GzipOf(std::string_view text) {
  httplib::detail::gzip_compressor compressor;
  std::string packed;
  if (!compressor.compress(text.data(), text.size(), /*last=*/true,
                           [&packed](const char* data, size_t size) {
                             packed.append(data, size);
                             return true;
                           })) {
    throw std::runtime_error("gzip failed");
  }
  return packed;
}

// The body of an answer holding text packed by GzipOf, as one chunk and then the last chunk.
inline std::shared_ptr<const std::string> PackedChunks(std::string_view text) {
  const std::string packed = GzipOf(text);
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", packed.size());
  return std::make_shared<const std::string>(size + packed + "\r\n0\r\n\r\n");
}

// Answers with chunks made by PackedChunks.
inline void ServePacked(httplib::Response& response, const std::string& content_type,
                        std::shared_ptr<const std::string> chunks) {
  response.set_header("Transfer-Encoding", "gzip, chunked");
  response.set_content_provider(content_type, [chunks](size_t, httplib::DataSink& sink) {
    if (!sink.write(chunks->data(), chunks->size())) return false;
    sink.done();
    return true;
  });
}

}  // namespace quorvane::test
