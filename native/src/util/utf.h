// UTF-8 and UTF-16 text helpers. Invalid input is never an error: it decodes
// lossily, one U+FFFD per maximal invalid sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ambertide::util {

// True for the code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// Decodes one code point at `pos`, advancing it; invalid bytes give U+FFFD.
char32_t decode_utf8(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

// Removes leading and trailing White_Space code points.
std::string_view trim_unicode(std::string_view text);

// The longest prefix of at most `max_code_points` code points.
std::string_view cut_code_points(std::string_view text, std::size_t max_code_points);
std::size_t count_code_points(std::string_view text);

bool is_valid_utf8(std::string_view text);
std::string utf8_lossy(std::string_view bytes);

// UTF-16 (little-endian code units, as Windows gives them) to UTF-8; an
// unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);
std::u16string utf8_to_utf16(std::string_view text);

// ASCII-only case mapping: other bytes stay as they are.
std::string ascii_upper(std::string_view text);
std::string ascii_lower(std::string_view text);

}  // namespace ambertide::util
