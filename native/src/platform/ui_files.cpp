/*
 * Maps request paths and URIs onto the served UI files, picks each file's content type by its
 * extension and builds the headers every served file gets.
 */
#include "platform/ui_files.h"

namespace ambertide::platform {

std::string_view mime_type_for(std::string_view path) {
  struct Type {
    std::string_view extension;
    std::string_view mime;
  };
  static constexpr Type types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
  };
  for (const auto& type : types) {
    // Plain suffix match, case-sensitive: "app.min.js" is JavaScript, while "x.js.map" and "A.PNG"
    // fall through to octet-stream.
    if (path.ends_with(type.extension)) return type.mime;
  }
  return "application/octet-stream";
}

const UiFile* find_ui_file(const std::vector<UiFile>& files, std::string_view request_path) {
  // Query and fragment go first: "/app.js?v=2" becomes "/app.js".
  if (const auto end = request_path.find_first_of("?#"); end != std::string_view::npos) {
    request_path = request_path.substr(0, end);
  }
  while (request_path.starts_with('/')) request_path.remove_prefix(1);
  if (request_path.empty()) request_path = "index.html";
  for (const auto& file : files) {
    // Exact comparison with no case folding or dot-segment handling, so "a/../index.html" finds
    // nothing.
    if (file.path == request_path) return &file;
  }
  return nullptr;
}

bool is_own_uri(std::string_view origin, std::string_view uri) {
  // The bare origin with nothing after it does not count as own either.
  return uri.starts_with(origin) && uri.substr(origin.size()).starts_with('/');
}

const UiFile* find_own_ui_file(const std::vector<UiFile>& files, std::string_view origin,
                               std::string_view uri) {
  if (!is_own_uri(origin, uri)) return nullptr;
  // Passes what follows the origin, such as "/index.html?x", which find_ui_file then trims.
  return find_ui_file(files, uri.substr(origin.size()));
}

std::vector<HttpHeader> ui_file_headers(const UiFile& file, std::string_view policy) {
  return {
      {"Content-Type", std::string(mime_type_for(file.path))},
      {"Content-Security-Policy", std::string(policy)},
      {"X-Content-Type-Options", "nosniff"},
  };
}

}  // namespace ambertide::platform
