#include "mail/mime/quotedprintable.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/cpusse2.h"
#include "mail/mime/codectables.h"

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#endif

using mime_codec::HexValue;
using mime_codec::PutHexEscape;

namespace {

// A soft line break follows the character that takes the column past this (so no encoded line
// exceeds 76 characters with its '=').
constexpr size_t kMaxColumn = 72;

// What one input byte becomes inside a line: the byte itself (0x21-0x3C, 0x3E-0x7E and the blank)
// or its escape, and how many characters that is. Four bytes, so that one store writes any of them.
struct Unit {
    char bytes[3];
    uint8_t length;
};
constexpr Unit EscapeUnit(int c) {
    return Unit{{'=', mime_codec::kHexDigits[c >> 4], mime_codec::kHexDigits[c & 15]}, 3};
}
struct UnitTable {
    Unit unit[256];
};
constexpr UnitTable MakeUnits(bool literals) {
    UnitTable t{};
    for (int c = 0; c < 256; ++c)
        t.unit[c] = literals && c >= 0x20 && c <= 0x7E && c != '=' ? Unit{{static_cast<char>(c), 0, 0}, 1}
                                                                   : EscapeUnit(c);
    return t;
}
constexpr UnitTable kUnits = MakeUnits(true);
constexpr UnitTable kEscapes = MakeUnits(false);

inline char* PutSoftBreak(char* out) {
    out[0] = '=';
    out[1] = '\r';
    out[2] = '\n';
    return out + 3;
}

// The first CR LF pair at or after p, or end.
const unsigned char* FindCrLf(const unsigned char* p, const unsigned char* end) {
    while (const void* cr = memchr(p, '\r', static_cast<size_t>(end - p))) {
        p = static_cast<const unsigned char*>(cr);
        if (end - p >= 2 && p[1] == '\n') return p;
        ++p;
    }
    return end;
}

// The encoder's input chunk, and the room it makes for a chunk of n bytes: three characters a byte,
// a soft line break for every 24 of them (the CR LF pair that ends a chunk may take one byte more,
// for two characters) and the slack of a four-byte store.
constexpr ptrdiff_t kEncodeChunk = 1024;
constexpr size_t EncodeRoom(size_t n) {
    return 3 * n + 3 * (n / 24 + 2) + 8;
}

// The decoded text, written through a pointer into room made ahead.
class Output {
public:
    // Makes room for at least n more bytes.
    void Reserve(size_t n) {
        if (Room() >= n) return;
        const size_t used = Length();
        text_.resize(used + n > 2 * text_.size() ? used + n : 2 * text_.size());
        base_ = reinterpret_cast<unsigned char*>(&text_[0]);
        out_ = base_ + used;
        end_ = base_ + text_.size();
    }
    size_t Room() const { return static_cast<size_t>(end_ - out_); }
    void Put(unsigned char byte) { *out_++ = byte; }
    // Drops the blanks (CR, blank, tab) at the end, back to the length mark at most.
    void TrimBlanks(size_t mark) {
        while (Length() > mark && (out_[-1] == '\r' || out_[-1] == ' ' || out_[-1] == '\t')) --out_;
    }
    unsigned char*& At() { return out_; }
    unsigned char* Base() const { return base_; }
    size_t Length() const { return static_cast<size_t>(out_ - base_); }
    std::string Take() {
        text_.resize(Length());
        return std::move(text_);
    }

private:
    std::string text_;
    unsigned char* base_ = nullptr;
    unsigned char* out_ = nullptr;
    unsigned char* end_ = nullptr;
};

bool IsBlank(unsigned char c) {
    return c == '\r' || c == ' ' || c == '\t';
}

const unsigned char* SkipBlanks(const unsigned char* p, const unsigned char* end) {
    while (p != end && IsBlank(*p)) ++p;
    return p;
}

// Where the line being decoded started, where its output may be trimmed back to (after its last
// escape), and the line end written for a bare LF: that of the line before.
struct LineState {
    const unsigned char* start;
    size_t mark = 0;
    bool crLf = true;
};

// The line end at p (an LF): the blanks at the end of the line's output, back to its mark, dropped,
// then CR LF or LF written. Returns the next line's start.
inline const unsigned char* EndLine(const unsigned char* p, unsigned char*& out, unsigned char* base,
                                    LineState& line) {
    if (p != line.start) line.crLf = p[-1] == '\r';
    unsigned char* const mark = base + line.mark;
    while (out > mark && IsBlank(out[-1])) --out;
    if (line.crLf) *out++ = '\r';
    *out++ = '\n';
    line.start = p + 1;
    line.mark = static_cast<size_t>(out - base);
    return p + 1;
}

// Decodes from p into out, escapes and line ends included, up to end, up to an '=' that is no escape
// of two hex digits (or may be a soft line break), or until out passes limit; returns where it
// stopped. Output grows by at most 18 bytes past limit.
inline const unsigned char* DecodeRunBytes(const unsigned char* p, const unsigned char* end,
                                           unsigned char*& out, unsigned char* base,
                                           const unsigned char* limit, LineState& line) {
    while (p != end && out < limit) {
        if (*p == '\n') {
            p = EndLine(p, out, base, line);
        } else if (*p != '=') {
            *out++ = *p++;
        } else {
            if (end - p < 3 || HexValue(p[1]) < 0 || HexValue(p[2]) < 0) break;
            *out++ = static_cast<unsigned char>(HexValue(p[1]) << 4 | HexValue(p[2]));
            p += 3;
            line.mark = static_cast<size_t>(out - base);
        }
    }
    return p;
}

#if defined(__i386__) || defined(__x86_64__)
// The same sixteen bytes a step: each block is copied whole, and the output moves on only to the
// first '=' or LF in it.
__attribute__((target("sse2"))) const unsigned char*
DecodeRunBlocks(const unsigned char* p, const unsigned char* end, unsigned char*& out, unsigned char* base,
                const unsigned char* limit, LineState& line) {
    const __m128i equals = _mm_set1_epi8('=');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    while (end - p >= 16 && out < limit) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
        const unsigned hits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, equals), _mm_cmpeq_epi8(block, lineFeed))));
        if (!hits) {
            p += 16;
            out += 16;
            continue;
        }
        const unsigned n = static_cast<unsigned>(__builtin_ctz(hits));
        out += n;
        p += n;
        if (*p == '\n') {
            p = EndLine(p, out, base, line);
            continue;
        }
        if (end - p < 3) return p;
        const int high = HexValue(p[1]);
        const int low = HexValue(p[2]);
        if ((high | low) < 0) return p;
        *out++ = static_cast<unsigned char>(high << 4 | low);
        p += 3;
        line.mark = static_cast<size_t>(out - base);
    }
    return DecodeRunBytes(p, end, out, base, limit, line);
}
#else
const unsigned char* DecodeRunBlocks(const unsigned char* p, const unsigned char* end, unsigned char*& out,
                                     unsigned char* base, const unsigned char* limit, LineState& line) {
    return DecodeRunBytes(p, end, out, base, limit, line);
}
#endif

// Room kept past the limit of a run: a block, a line end, and a byte after it.
constexpr size_t kRunSlack = 32;

} // namespace

int QpEncode(const std::string& input, std::string& output) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(input.data());
    const unsigned char* const end = p + input.size();
    std::string result;
    result.reserve(input.size() + input.size() / 8 + 16);
    size_t column = 0;
    // The input line being encoded runs to lineEnd, a CR LF pair or the end of the input. Its last
    // byte, when a blank, is escaped: it ends the input or stands before the pair.
    const unsigned char* lineEnd = nullptr;
    const unsigned char* literalEnd = nullptr;
    while (p != end) {
        // A chunk of the input at a time, into room for the most it can need.
        const unsigned char* const chunkEnd = end - p > kEncodeChunk ? p + kEncodeChunk : end;
        const size_t used = result.size();
        result.resize(used + EncodeRoom(static_cast<size_t>(chunkEnd - p)));
        char* const begin = &result[used];
        char* out = begin;
        while (p < chunkEnd) {
            if (p == lineEnd) {
                out[0] = '\r';
                out[1] = '\n';
                out += 2;
                p += 2;
                column = 0;
                lineEnd = nullptr;
                continue;
            }
            if (!lineEnd) {
                lineEnd = FindCrLf(p, end);
                literalEnd = lineEnd != p && lineEnd[-1] == ' ' ? lineEnd - 1 : lineEnd;
            }
            // A soft line break never goes right before the pair that ends the line anyway.
            const unsigned char* const noBreakAt = lineEnd != end ? lineEnd : nullptr;
            const unsigned char* const stop = lineEnd < chunkEnd ? lineEnd : chunkEnd;
            while (p < stop) {
                if (column == 0 && (*p == '.' || (*p == 'F' && end - p >= 5 && memcmp(p, "From ", 5) == 0))) {
                    out = PutHexEscape(out, *p++);
                    column = 3;
                    continue;
                }
                const Unit& unit = p < literalEnd ? kUnits.unit[*p] : kEscapes.unit[*p];
                memcpy(out, &unit, sizeof unit);
                out += unit.length;
                column += unit.length;
                ++p;
                if (column > kMaxColumn && p != noBreakAt) {
                    out = PutSoftBreak(out);
                    column = 0;
                }
            }
        }
        result.resize(used + static_cast<size_t>(out - begin));
        // Binary data takes about three times its size: after the first chunk the reservation
        // follows what the input turned out to need.
        if (used == 0 && p != end) {
            const uint64_t consumed = static_cast<uint64_t>(input.size()) - static_cast<uint64_t>(end - p);
            uint64_t expected = result.size() + result.size() * static_cast<uint64_t>(end - p) / consumed;
            expected += expected / 16 + EncodeRoom(kEncodeChunk);
            if (expected > result.capacity() && expected <= result.max_size())
                result.reserve(static_cast<size_t>(expected));
        }
    }
    output = std::move(result);
    return 0;
}

// Every byte is data unless it is ASCII syntax: NUL does not end the text, 8-bit bytes are copied
// as they are (0xBD is no '=', 0xA0 no blank), and white space at the start is kept like any other.
// The runs between escapes and line ends are copied as they are; blanks at a line's end, which came
// after its last escape, are dropped from the output when the line end is met.
int QpDecode(std::string_view input, std::string& output, bool collapseCr) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(input.data());
    const unsigned char* const end = p + input.size();
    const auto decodeRun = CpuHasSse2 ? DecodeRunBlocks : DecodeRunBytes;
    Output out;
    // The output is seldom longer than the input: a bare LF line end may become CR LF.
    out.Reserve(input.size() + 2 * kRunSlack);
    int error = 0;
    LineState line;
    line.start = p;
    while (p != end) {
        if (out.Room() < 2 * kRunSlack) out.Reserve(static_cast<size_t>(end - p) + 2 * kRunSlack);
        p = decodeRun(p, end, out.At(), out.Base(), out.Base() + out.Length() + out.Room() - kRunSlack, line);
        if (p == end || *p != '=') continue;
        // An '=' the run left: an escape cut by the limit, a soft line break (blanks after it, then the
        // line end), or kept as written.
        if (end - p >= 3 && HexValue(p[1]) >= 0 && HexValue(p[2]) >= 0) {
            out.Put(static_cast<unsigned char>(HexValue(p[1]) << 4 | HexValue(p[2])));
            p += 3;
            line.mark = out.Length();
            continue;
        }
        const unsigned char* const rest = SkipBlanks(p + 1, end);
        if (rest == end || *rest == '\n') {
            if (rest != end) line.crLf = rest[-1] == '\r';
            p = rest == end ? end : rest + 1;
            line.start = p;
            line.mark = out.Length();
            continue;
        }
        error = 1;
        const unsigned char* const after = rest == p + 1 ? SkipBlanks(p + 2, end) : rest;
        if (rest == p + 1 && (after == end || *after == '\n')) {
            // "=x" at the end of the line: the '=' is dropped, x is data.
            out.Put(p[1]);
            p += 2;
            line.mark = out.Length();
            continue;
        }
        // Kept as written; the bytes after the '=' are read as ordinary input.
        out.Put('=');
        ++p;
    }
    out.TrimBlanks(line.mark);
    output = out.Take();
    if (collapseCr) {
        // A CR that follows a CR goes: runs of CR become one.
        const auto pair = [](char a, char b) { return a == '\r' && b == '\r'; };
        output.erase(std::unique(output.begin(), output.end(), pair), output.end());
    }
    return error ? -1 : 0;
}

int QpDecode(const std::string& input, std::string& output, bool collapseCr) {
    return QpDecode(std::string_view(input), output, collapseCr);
}
