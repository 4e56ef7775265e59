// The readings of a parameter value written in a charset (RFC 2231: "name*=charset'language'value"):
// mail readers convert the bytes from the charset before they use the value as a boundary or a name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Appends to out, each once and not where out holds it already, what readers may make of the bytes
// of a value in that charset: first the value converted into UTF-8 (through the C library's iconv;
// a UTF-16 or UTF-32 value without a byte-order mark read in both byte orders, as readers guess
// either), then the bytes as they stand, which readers that do not know the charset use. Bytes
// that do not convert are left out of a converted reading, which the bytes as they stand then
// follow.
void AppendCharsetReadings(std::string_view charset, const std::string& bytes, std::vector<std::string>& out);

// bytes converted from charset into UTF-8: false where the C library does not know the charset or
// the bytes are not all in it (out then holds what did convert).
bool ConvertToUtf8(std::string_view charset, std::string_view bytes, std::string& out);
