// The web UI's files as the shells serve them under the program's own scheme.
// The build embeds src/*.html|js|css into the program (embedded_ui_files);
// tests hand a shell pages of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.h"

namespace ambertide::platform {

struct UiFile {
  std::string path;  // relative, with '/' separators: "index.html"
  std::span<const std::uint8_t> bytes;
};

// Scripts and styles only from the program's own files; inline style
// attributes and data: images are what the pages use.
inline constexpr std::string_view content_security_policy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";

// Known by the extension; anything else is application/octet-stream.
std::string_view mime_type_for(std::string_view path);

// The file a request path names: a leading '/' and any query or fragment are
// dropped, and an empty path is "index.html". None when there is no such file.
const UiFile* find_ui_file(const std::vector<UiFile>& files, std::string_view request_path);

// True when `uri` lies under `origin` (scheme and host, no trailing '/'): a
// look-alike such as the origin followed by ".evil" or ":8080" is not ours.
bool is_own_uri(std::string_view origin, std::string_view uri);

// The file a full request URI under `origin` names; none for any other URI.
const UiFile* find_own_ui_file(const std::vector<UiFile>& files, std::string_view origin,
                               std::string_view uri);

// What every served file carries: its type, the content security policy, and
// no type sniffing.
std::vector<HttpHeader> ui_file_headers(const UiFile& file, std::string_view policy);

// The files built into this program (defined by the build's generated source;
// only the program links it).
std::vector<UiFile> embedded_ui_files();

}  // namespace ambertide::platform
