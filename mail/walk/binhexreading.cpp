#include "mail/walk/binhexreading.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

constexpr std::string_view kIntroduction = "(This file must be converted with BinHex";
constexpr std::string_view kSymbols = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
// Run-length mark: the byte after it repeats the one before so many times in all (0: the mark itself).
constexpr unsigned char kRunMark = 0x90;

// The bytes of the six-bit symbols from the ':' at start to the next ':', white space skipped; their
// runs expanded. Empty where a symbol is none of BinHex's. clipped: runs were cut at the limit.
std::string DecodeSymbols(std::string_view text, size_t start, bool& clipped) {
    std::string packed;
    uint32_t bits = 0;
    int count = 0;
    for (size_t at = start + 1; at < text.size() && text[at] != ':'; ++at) {
        const char c = text[at];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        const size_t value = kSymbols.find(c);
        if (value == std::string_view::npos) return std::string();
        bits = bits << 6 | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            packed += static_cast<char>(bits >> count & 0xFF);
        }
    }
    // Runs may make a file of 255 times the text: no more than the walk's other readings may hold.
    const size_t limit = 2 * packed.size() + 65536;
    std::string out;
    out.reserve(packed.size());
    for (size_t i = 0; i < packed.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(packed[i]);
        if (c != kRunMark || i + 1 == packed.size()) {
            out += static_cast<char>(c);
            continue;
        }
        const unsigned char times = static_cast<unsigned char>(packed[++i]);
        if (times == 0)
            out += static_cast<char>(kRunMark);
        else if (!out.empty()) {
            const size_t room = limit - std::min(limit, out.size());
            clipped = clipped || times - 1u > room;
            out.append(std::min<size_t>(times - 1u, room), out.back());
        }
    }
    return out;
}

uint32_t Big32(std::string_view bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

} // namespace

bool BinHexFileReading(std::string_view data, std::vector<EntityReading>& out) {
    size_t at = 0;
    while (at < data.size() && (data[at] == ' ' || data[at] == '\t' || data[at] == '\r' || data[at] == '\n'))
        ++at;
    if (data.compare(at, kIntroduction.size(), kIntroduction) != 0) return false;
    // The encoded text starts at the first ':' that starts a line.
    const size_t colon = data.find("\n:", at);
    if (colon == std::string_view::npos) return false;
    bool clipped = false;
    const std::string file = DecodeSymbols(data, colon + 1, clipped);
    // Its header: the name's length and the name, a version byte, type, creator, flags, the data
    // fork's length, the resource fork's, a check; the data fork follows.
    if (file.empty()) return false;
    const size_t name = static_cast<unsigned char>(file[0]);
    const size_t header = 1 + name + 1 + 4 + 4 + 2 + 4 + 4 + 2;
    if (file.size() < header) return false;
    const size_t length = Big32(file, 1 + name + 1 + 4 + 4 + 2);
    const std::string_view fork = std::string_view(file).substr(header, length);
    if (fork.empty() && length == 0 && !clipped) return false;
    if (!fork.empty())
        out.push_back({"Content-Type: application/octet-stream\r\n\r\n" + std::string(fork), true,
                       "a BinHex file in it"});
    // A file clipped or shorter than it says is not all there is to read.
    if (clipped || fork.size() < length) out.push_back(CutReading());
    return true;
}
