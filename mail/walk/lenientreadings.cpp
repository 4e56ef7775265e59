#include "mail/walk/lenientreadings.h"

#include <algorithm>
#include <string>

#include "mail/mime/body.h"
#include "mail/mime/bytesearch.h"
#include "mail/mime/charclass.h"
#include "mail/mime/codectables.h"
#include "mail/mime/entity.h"
#include "mail/mime/enums.h"
#include "mail/mime/field.h"
#include "mail/mime/headers.h"
#include "mail/walk/mailwalk.h"

namespace {

// Files of each kind looked for in one text.
constexpr int kMaxFiles = 8;
// An undeclared body is taken for base64 from this many symbols on: a word or two of text is not.
constexpr size_t kMinBase64Symbols = 16;

const char kLooseName[] = "its body decoded by the encoding its Content-Transfer-Encoding resembles";
const char kUndeclaredBase64[] = "its body decoded as the base64 it is, which no encoding declares";
const char kUnknownName[] = "its body decoded as its unknown Content-Transfer-Encoding may be";
const char kUuencodedFile[] = "a uuencoded file in the text";
const char kYencFile[] = "a yEnc-encoded file in it";
const char kPartInText[] = "a part written into its text";

bool IsBase64Symbol(unsigned char c) {
    return mime_codec::kBase64Values[c] != mime_codec::kBase64Other;
}

// Whether body is lines of base64 symbols (blanks around them, empty lines and a little junk aside: a
// tenth of a line's other characters at most), in groups of four, enough of them. Text fails at its
// first blank between two words: a look at its first word.
bool LooksLikeBase64(std::string_view body) {
    size_t symbols = 0;
    size_t lineSymbols = 0;
    size_t lineJunk = 0;
    bool trailingBlanks = false;
    for (const char c : body) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n') {
            if (lineJunk * 10 > lineSymbols + lineJunk) return false;
            lineSymbols = 0;
            lineJunk = 0;
            trailingBlanks = false;
        } else if (c == '\r' || c == ' ' || c == '\t') {
            // Blanks only before the first symbol of a line or after its last.
            trailingBlanks = lineSymbols + lineJunk > 0;
        } else if (trailingBlanks) {
            return false;
        } else if (IsBase64Symbol(u)) {
            ++symbols;
            ++lineSymbols;
        } else {
            ++lineJunk;
        }
    }
    return lineJunk * 10 <= lineSymbols + lineJunk && symbols >= kMinBase64Symbols && symbols % 4 == 0;
}

// Whether body holds enough base64 symbols to decode to something: a reading that decodes to nothing
// would only say that nothing could be decoded.
bool HasBase64Symbols(std::string_view body) {
    size_t symbols = 0;
    for (const char c : body)
        if (IsBase64Symbol(static_cast<unsigned char>(c)) && ++symbols >= kMinBase64Symbols) return true;
    return false;
}

bool HasQpEscape(std::string_view body) {
    for (size_t at = body.find('='); at != std::string_view::npos; at = body.find('=', at + 1))
        if (at + 2 < body.size() && mime_codec::HexValue(static_cast<unsigned char>(body[at + 1])) >= 0 &&
            mime_codec::HexValue(static_cast<unsigned char>(body[at + 2])) >= 0)
            return true;
    return false;
}

// Names compared loosely are at most this long.
constexpr size_t kMaxNameKey = 40;

// The optimal string alignment distance of a and b (edits and swaps of neighbours), both at most
// kMaxNameKey long.
size_t EditDistance(std::string_view a, std::string_view b) {
    size_t rows[3][kMaxNameKey + 1];
    size_t* before = rows[0];
    size_t* last = rows[1];
    size_t* row = rows[2];
    for (size_t j = 0; j <= b.size(); ++j) last[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        size_t* const oldest = before;
        before = last;
        last = row;
        row = oldest;
    }
    return last[b.size()];
}

bool IsPlainName(std::string_view key) {
    return key == "7bit" || key == "8bit" || key == "binary";
}

// The decoder whose name key (lower-case letters and digits) spells loosely: the name with junk after
// it, or with one edit (two in a long name). kCteNull for none.
int LooseNameCode(const std::string& key) {
    struct Target {
        std::string_view name;
        int cte;
    };
    static constexpr Target kTargets[] = {{"base64", kCteBase64}, {"quotedprintable", kCteQuotedPrintable}};
    if (key.size() < 4 || key.size() > kMaxNameKey || IsPlainName(key)) return kCteNull;
    for (const Target& target : kTargets) {
        if (key.compare(0, target.name.size(), target.name) == 0) return target.cte;
        if (EditDistance(key, target.name) <= (target.name.size() <= 6 ? 1 : 2)) return target.cte;
    }
    return kCteNull;
}

// The letters and digits of text, in lower case.
std::string NameKey(std::string_view text) {
    std::string key;
    for (const char c : text) {
        const unsigned char u = CToLower(static_cast<unsigned char>(c));
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) key += static_cast<char>(u);
    }
    return key;
}

// What the field's text names loosely: the codes of the decoders its words, or all its letters run
// together, spell. unknown: it names something, and nothing known.
std::vector<int> LooseNameCodes(std::string_view value, bool& unknown) {
    std::vector<int> codes;
    const auto add = [&](int cte) {
        if (cte != kCteNull && std::find(codes.begin(), codes.end(), cte) == codes.end())
            codes.push_back(cte);
    };
    std::vector<std::string> keys;
    size_t at = 0;
    while (at < value.size()) {
        const size_t end = value.find_first_of(" \t\r\n;,\"'()", at);
        const std::string key = NameKey(value.substr(at, end == std::string_view::npos ? end : end - at));
        if (!key.empty()) keys.push_back(key);
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    for (const std::string& key : keys) add(LooseNameCode(key));
    add(LooseNameCode(NameKey(value)));
    unknown = codes.empty() && !keys.empty() && !IsPlainName(keys.front()) && !IsPlainName(NameKey(value));
    return codes;
}

// The entity's text with its Content-Transfer-Encoding fields replaced by one naming cte.
std::string WithEncoding(DwEntity& entity, int cte) {
    DwHeaders& headers = entity.Headers();
    std::string text;
    for (int i = 0; i < headers.FieldCount(); ++i)
        if (!IsFieldNamed(headers.FieldAt(i), "Content-Transfer-Encoding"))
            text += FieldText(headers.FieldAt(i));
    std::string name;
    CteEnumToStr(cte, name);
    text += "Content-Transfer-Encoding: " + name + "\r\n\r\n";
    text += entity.Body().TextView();
    return text;
}

// The bytes of the yEnc lines after the "=ybegin" line at start, up to an "=yend" line or the text's
// end; "=ypart" lines are left out.
std::string YencDecode(std::string_view text, size_t start) {
    std::string out;
    size_t at = text.find('\n', start);
    while (at != std::string_view::npos && at + 1 < text.size()) {
        const size_t line = at + 1;
        at = text.find('\n', line);
        const std::string_view row =
            text.substr(line, at == std::string_view::npos ? std::string_view::npos : at - line);
        if (row.compare(0, 5, "=yend") == 0) break;
        if (row.compare(0, 6, "=ypart") == 0) continue;
        for (size_t i = 0; i < row.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(row[i]);
            if (c == '\r') continue;
            if (c == '=' && i + 1 < row.size()) c = static_cast<unsigned char>(row[++i] - 64);
            out += static_cast<char>(c - 42);
        }
    }
    return out;
}

bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

// What starts at a line's start: a "begin MODE NAME" line of a uuencoded file, an "=ybegin " line of a
// yEnc-encoded one, a "Content-Type:" field of a part written into the text (a bounced message, say),
// or none of them.
enum class BlockStart { kNone, kUuencoded, kYenc, kPart };

BlockStart BlockStartAt(std::string_view text, size_t at) {
    constexpr std::string_view kBegin = "begin ";
    constexpr std::string_view kYbegin = "=ybegin ";
    constexpr std::string_view kContentType = "content-type:";
    if (text.compare(at, kBegin.size(), kBegin) == 0)
        return at + 6 < text.size() && IsOctal(text[at + 6]) ? BlockStart::kUuencoded : BlockStart::kNone;
    if (text.compare(at, kYbegin.size(), kYbegin) == 0) return BlockStart::kYenc;
    const std::string_view field = text.substr(at, kContentType.size());
    return EqualNoCaseC(field.data(), field.size(), kContentType.data(), kContentType.size())
               ? BlockStart::kPart
               : BlockStart::kNone;
}

// Whether the "Content-Type:" field at at names a multipart or a message.
bool IsCompositeTypeAt(std::string_view text, size_t at) {
    constexpr size_t kName = sizeof("content-type:") - 1;
    const size_t value = text.find_first_not_of(" \t", at + kName);
    if (value == std::string_view::npos) return false;
    const auto startsWith = [&](std::string_view prefix) {
        const std::string_view head = text.substr(value, prefix.size());
        return EqualNoCaseC(head.data(), head.size(), prefix.data(), prefix.size());
    };
    return startsWith("multipart/") || startsWith("message/");
}

// Whether a uuencoded file begins in text: a "begin MODE " line.
bool HasUuencodedBegin(std::string_view text) {
    if (BlockStartAt(text, 0) == BlockStart::kUuencoded) return true;
    for (size_t at = text.find("\nbegin "); at != std::string_view::npos; at = text.find("\nbegin ", at + 1))
        if (BlockStartAt(text, at + 1) == BlockStart::kUuencoded) return true;
    return false;
}

// The readings by the other encodings a field naming more than one ("quoted-printable, base64") names:
// the tree decodes by one, a lenient decoder may take another.
void OtherNamedEncodings(DwEntity& entity, int cte, std::vector<EntityReading>& out) {
    const DwField* field = entity.Headers().FindField("Content-Transfer-Encoding");
    if (!field) return;
    std::string_view value = field->FieldBodyTextView();
    const size_t first = value.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return;
    value = value.substr(first, value.find_last_not_of(" \t\r\n") + 1 - first);
    // Nearly every field names one encoding, in one word.
    if (value.find_first_of(" \t\r\n;,") == std::string_view::npos) return;
    bool unknown = false;
    for (const int code : LooseNameCodes(value, unknown))
        if (code != cte && (code != kCteBase64 || HasBase64Symbols(entity.Body().TextView())))
            out.push_back({WithEncoding(entity, code), false, kLooseName});
}

} // namespace

void LenientEncodingReadings(DwEntity& entity, const EntityType& read, int cte,
                             std::vector<EntityReading>& out) {
    if (HasBodyDecoder(cte)) {
        if (read.cte < 0 || read.cteNamed) OtherNamedEncodings(entity, cte, out);
        // Said to be uuencoded, with no file begun in it: a lenient decoder tries base64.
        const std::string_view body = entity.Body().TextView();
        if (cte == kCteUuencode && !HasUuencodedBegin(body) && LooksLikeBase64(body))
            out.push_back({WithEncoding(entity, kCteBase64), false, kUndeclaredBase64});
        return;
    }
    const std::string_view body = entity.Body().TextView();
    const bool leaf = read.type != kTypeMultipart && read.type != kTypeMessage;
    std::vector<int> codes;
    bool unknown = false;
    // Most parts have no such field, which their type tells where it was read.
    const bool named =
        read.cte >= 0 ? read.cteNamed : entity.Headers().FindField("Content-Transfer-Encoding") != nullptr;
    if (named)
        if (const DwField* field = entity.Headers().FindField("Content-Transfer-Encoding"))
            codes = LooseNameCodes(field->FieldBodyTextView(), unknown);
    for (const int code : codes)
        if (code != kCteBase64 || HasBase64Symbols(body))
            out.push_back({WithEncoding(entity, code), false, kLooseName});
    if (!codes.empty() || !leaf) return;
    if (unknown) {
        // An encoding nobody knows may be either, as a lenient decoder takes it.
        if (HasBase64Symbols(body)) out.push_back({WithEncoding(entity, kCteBase64), false, kUnknownName});
        if (HasQpEscape(body))
            out.push_back({WithEncoding(entity, kCteQuotedPrintable), false, kUnknownName});
    } else if (LooksLikeBase64(body)) {
        out.push_back({WithEncoding(entity, kCteBase64), false, kUndeclaredBase64});
    }
}

bool EncodedBlockReadings(std::string_view data, bool uuencoded, bool parts,
                          std::vector<EntityReading>& out) {
    struct Start {
        size_t at;
        BlockStart kind;
    };
    std::vector<Start> starts;
    const auto note = [&](size_t at) {
        const BlockStart kind = BlockStartAt(data, at);
        if ((kind == BlockStart::kUuencoded && uuencoded) || (kind == BlockStart::kPart && parts) ||
            kind == BlockStart::kYenc)
            starts.push_back({at, kind});
    };
    note(0);
    // Lines that start with 'b', '=' or 'c' (either case: a field name's case is no one's promise) are
    // looked at, in one pass: few do.
    for (size_t at = FindBytePairOfEitherNoCase(data, 0, '\n', 'b', '=', 'c'); at != std::string_view::npos;
         at = FindBytePairOfEitherNoCase(data, at + 1, '\n', 'b', '=', 'c'))
        note(at + 1);
    const size_t before = out.size();
    int uuencodedFiles = 0;
    int yencFiles = 0;
    int partsTaken = 0;
    bool cut = false;
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t at = starts[i].at;
        const BlockStart kind = starts[i].kind;
        int& taken = kind == BlockStart::kUuencoded ? uuencodedFiles
                     : kind == BlockStart::kPart    ? partsTaken
                                                    : yencFiles;
        // A file beyond those looked for is not read: the part is not wholly examined.
        if (taken >= kMaxFiles) {
            cut = true;
            continue;
        }
        ++taken;
        // A file or a simple part ends where the next of its kind starts, which is read on its own: each
        // copy holds its own text, not all that follows. A multipart or a message holds parts of its own.
        size_t end = std::string_view::npos;
        if (kind != BlockStart::kPart || !IsCompositeTypeAt(data, at))
            for (size_t next = i + 1; next < starts.size() && end == std::string_view::npos; ++next)
                if (starts[next].kind == kind) end = starts[next].at;
        const std::string_view text = data.substr(at, end == std::string_view::npos ? end : end - at);
        if (kind == BlockStart::kUuencoded) {
            out.push_back(
                {"Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: x-uuencode\r\n\r\n" +
                     std::string(text),
                 true, kUuencodedFile});
        } else if (kind == BlockStart::kPart) {
            out.push_back({std::string(text), true, kPartInText});
        } else {
            std::string file = YencDecode(data, at);
            if (!file.empty())
                out.push_back(
                    {"Content-Type: application/octet-stream\r\n\r\n" + std::move(file), true, kYencFile});
        }
    }
    if (cut) out.push_back(CutReading());
    return out.size() > before;
}
