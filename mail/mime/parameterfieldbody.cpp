/*
 * Keeps the ordered parameters of a media type or disposition field body, made from the field
 * body's text. ParseParameters either parses them at once through the parameter hook or, with no
 * hook, only records where they start and sets pending_. Every accessor then calls
 * MakePendingParameters before touching params_, and BeforeTextChange does so before the text
 * changes. ParameterValue can often answer from the pending text alone through TextValue, and
 * makes the parameters only when an RFC 2231 value split into pieces might decide the answer.
 * ParameterValues joins and decodes those pieces, and AppendParameters writes the list back after
 * the type.
 */
#include "mail/mime/parameterfieldbody.h"

#include <cstdlib>
#include <map>

#include "mail/mime/bytesearch.h"
#include "mail/mime/charclass.h"
#include "mail/mime/charsetreadings.h"
#include "mail/mime/codectables.h"
#include "mail/mime/parameter.h"
#include "mail/mime/tokenizer.h"

DwParameterFieldBody::DwParameterFieldBody() : params_(this) {}

DwParameterFieldBody::DwParameterFieldBody(const std::string& text, DwMessageComponent* parent)
    : DwFieldBody(text, parent), params_(this) {}

DwParameterFieldBody::DwParameterFieldBody(const char* chars, size_t length, DwMessageComponent* parent)
    : DwFieldBody(chars, length, parent), params_(this) {}

DwParameterFieldBody::DwParameterFieldBody(DwTextSpan span, DwMessageComponent* parent)
    : DwFieldBody(std::move(span), parent), params_(this) {}

DwParameterFieldBody::DwParameterFieldBody(const DwParameterFieldBody& other)
    : DwFieldBody(other), params_(this) {
    // The other's pending parameters are made first, so the clones cover its whole list, and this
    // body starts with nothing pending.
    if (other.pending_) other.MakePendingParameters();
    params_.AdoptClonesOf(other.params_);
}

DwParameterFieldBody& DwParameterFieldBody::operator=(const DwParameterFieldBody& other) {
    if (this != &other) {
        // Cleared first so that the old pending position is never parsed later and its parameters
        // added beside the clones.
        pending_ = false;
        params_.DeleteAll();
        DwFieldBody::operator=(other);
        if (other.pending_) other.MakePendingParameters();
        params_.AdoptClonesOf(other.params_);
    }
    return *this;
}

DwParameterFieldBody::~DwParameterFieldBody() = default;

void DwParameterFieldBody::AdoptParameter(DwParameter* parameter) {
    // Pending parameters are made first, so those from the text stay ahead of the adopted one.
    if (pending_) MakePendingParameters();
    params_.Adopt(parameter);
}

DwParameter& DwParameterFieldBody::ParameterAt(int index) const {
    if (pending_) MakePendingParameters();
    if (!params_.IsIndex(index)) abort();
    return *params_.At(index);
}

void DwParameterFieldBody::AddParameter(DwParameter* parameter) {
    InsertParameterAt(NumParameters(), parameter);
}

void DwParameterFieldBody::InsertParameterAt(int index, DwParameter* parameter) {
    // Made first so that index counts the text's parameters too; otherwise they would be appended
    // later, after the inserted one.
    if (pending_) MakePendingParameters();
    params_.Insert(index, parameter);
}

DwParameter* DwParameterFieldBody::RemoveParameterAt(int index) {
    if (pending_) MakePendingParameters();
    return params_.Remove(index);
}

void DwParameterFieldBody::DeleteAllParameters() {
    // Clearing pending_ keeps the text's parameters from being made later, after the list was
    // emptied.
    pending_ = false;
    params_.DeleteAllMarking();
}

DwParameter* DwParameterFieldBody::FindParameter(const char* name, const char* otherName) const {
    if (pending_) MakePendingParameters();
    // The first in list order wins; attributes are compared whole, so "name*" or "name*0" never
    // matches "name".
    for (int i = 0; i < params_.Count(); ++i) {
        DwParameter* parameter = params_.At(i);
        if (EqualNoCaseC(parameter->Attribute(), name) ||
            (otherName && EqualNoCaseC(parameter->Attribute(), otherName)))
            return parameter;
    }
    return nullptr;
}

namespace {

// Turns each '%' followed by two hex digits into the byte they spell, e.g. "a%20b" into "a b"; a
// '%' without two hex digits after it, as in "50%" or "%2", is kept as written.
std::string PercentDecoded(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        int high = -1, low = -1;
        if (text[i] == '%' && i + 2 < text.size() &&
            (high = mime_codec::HexValue(static_cast<unsigned char>(text[i + 1]))) >= 0 &&
            (low = mime_codec::HexValue(static_cast<unsigned char>(text[i + 2]))) >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Whether a parameter called attribute counts for ParameterValue (name): the name itself or one of
// its RFC 2231 forms.
bool NamesParameter(std::string_view attribute, const char* name, size_t length) {
    // The name matches exactly or followed by '*': for "name", the attributes "name", "name*" and
    // "name*0*" count, "names" does not.
    return attribute.size() >= length && EqualNoCaseC(attribute.data(), length, name, length) &&
           (attribute.size() == length || attribute[length] == '*');
}

// The value of an extended piece without its "charset'language'" lead, the charset into charset.
std::string WithoutCharset(const std::string& value, std::string& charset) {
    // With fewer than two single quotes the value is returned whole and charset is left as it was;
    // otherwise "us-ascii'en'a%20b" gives "a%20b" and sets charset to "us-ascii", the language
    // between the quotes dropped.
    const size_t first = value.find('\'');
    if (first == std::string::npos) return value;
    const size_t second = value.find('\'', first + 1);
    if (second == std::string::npos) return value;
    charset = value.substr(0, first);
    return value.substr(second + 1);
}

} // namespace

std::vector<std::string> DwParameterFieldBody::ParameterValues(const char* name) const {
    std::vector<std::string> values;
    if (!name) return values;
    if (pending_) MakePendingParameters();
    const size_t length = std::char_traits<char>::length(name);
    // Pieces of the extended form by number; -1 is the unnumbered "name*".
    std::map<long, std::pair<std::string, bool>> pieces;
    for (int i = 0; i < params_.Count(); ++i) {
        const DwParameter* parameter = params_.At(i);
        const std::string& attribute = parameter->Attribute();
        if (attribute.size() < length || !EqualNoCaseC(attribute.substr(0, length), name)) continue;
        std::string rest = attribute.substr(length);
        // A plain attribute's value is added at once, so every plain value comes before any joined
        // one.
        if (rest.empty()) {
            values.push_back(parameter->Value());
            continue;
        }
        if (rest[0] != '*') continue;
        rest.erase(0, 1);
        // A piece is percent-encoded when its attribute ends in '*': "name*" and "name*1*" are,
        // "name*1" is not.
        const bool encoded = rest.empty() || rest.back() == '*';
        if (!rest.empty() && rest.back() == '*') rest.pop_back();
        long number = -1;
        if (!rest.empty()) {
            char* end = nullptr;
            number = strtol(rest.c_str(), &end, 10);
            // Anything but a bare decimal number after the '*' drops the piece, as in "name*x" or
            // "name*+1"; leading zeros are allowed, so "name*01" is piece 1.
            if (*end != '\0' || number < 0 || rest[0] == '-' || rest[0] == '+') continue;
        }
        // emplace keeps the first piece of each number, so a repeated "name*0" is ignored; the map
        // orders pieces by number, the unnumbered one first, and a missing number is simply
        // skipped when joining.
        pieces.emplace(number, std::make_pair(parameter->Value(), encoded));
    }
    if (!pieces.empty()) {
        std::string joined;
        std::string charset;
        bool first = true;
        // For title*0*=us-ascii'en'a%20 and title*1=b, the first piece loses its lead and decodes
        // to "a ", the second is taken as written, and joined holds "a b".
        for (const auto& piece : pieces) {
            std::string value = piece.second.first;
            if (piece.second.second) {
                // Only the first piece carries the charset and language.
                if (first) value = WithoutCharset(value, charset);
                value = PercentDecoded(value);
            }
            joined += value;
            first = false;
        }
        // Readers convert the joined bytes from their charset; those that cannot use them as they are.
        AppendCharsetReadings(charset, joined, values);
    }
    return values;
}

std::string DwParameterFieldBody::ParameterValue(const char* name, const char* otherName) const {
    // kValue and kNone are final answers from the text; kUnsure means only the made parameters can
    // tell, so they are made and the loop below decides.
    if (pending_) {
        std::string value;
        const PendingAnswer answer = PendingValue(name, otherName, value);
        if (answer == PendingAnswer::kValue) return value;
        if (answer == PendingAnswer::kNone) return std::string();
        MakePendingParameters();
    }
    // Of the two names, the one written first.
    for (int i = 0; i < params_.Count(); ++i) {
        const std::string& attribute = params_.At(i)->Attribute();
        // At one attribute name is tried before otherName; a candidate whose values come out
        // empty, as for a lone "name*x", lets the search go on to the other name and to later
        // attributes. E.g. ParameterValue("filename", "name") on "name=a; filename=b" returns "a".
        for (const char* candidate : {name, otherName}) {
            if (!candidate ||
                !NamesParameter(attribute, candidate, std::char_traits<char>::length(candidate)))
                continue;
            // A plain "name=value" comes first among the values: no need to gather them all.
            if (const DwParameter* plain = FindParameter(candidate)) return plain->Value();
            const std::vector<std::string> values = ParameterValues(candidate);
            if (!values.empty()) return values.front();
        }
    }
    return std::string();
}

void DwParameterFieldBody::SetParameterValue(const char* name, const std::string& value) {
    // Only an exact attribute match is changed; an RFC 2231 "name*" parameter is left alone and a
    // plain one is appended beside it.
    if (DwParameter* parameter = FindParameter(name)) {
        parameter->SetValue(value);
        return;
    }
    DwParameter* parameter = DwParameter::NewParameter(std::string(), nullptr);
    // A hook that makes no parameter leaves the body unchanged.
    if (!parameter) return;
    parameter->SetAttribute(name);
    parameter->SetValue(value);
    AddParameter(parameter);
}

namespace {

// Calls visit (attribute, value token, quoted, the parameter's text) for each parameter from the
// cursor's token on, until visit returns false.
template <class Visit> void ForEachParameter(DwMimeTokenCursor tokens, std::string_view text, Visit visit) {
    // Skips tokens until one that wanted accepts; true only when it stopped there, not at a ';' or
    // the end.
    auto advanceUntil = [&tokens](auto wanted) {
        int type = tokens.Type();
        while (type != kTokenNull && !tokens.Is(';') && !wanted(type)) type = tokens.Next();
        return type != kTokenNull && !tokens.Is(';');
    };
    for (;;) {
        while (tokens.Type() != kTokenNull && !tokens.Is(';')) tokens.Next();
        if (tokens.Type() == kTokenNull) return;
        tokens.Next();
        // The parameter's text starts at the first token after the ';', so stray tokens before the
        // attribute are part of it.
        const size_t start = tokens.Start();
        // A failed step restarts the loop, which then steps past the ';' that ended the search or
        // returns at the end.
        if (!advanceUntil([](int type) { return type == kTokenMimeToken; })) continue;
        const std::string_view attribute = tokens.Token();
        tokens.Next();
        if (!advanceUntil([&tokens](int) { return tokens.Is('='); })) continue;
        tokens.Next();
        if (!advanceUntil([](int type) { return type == kTokenMimeToken || type == kTokenQuotedString; }))
            continue;
        const std::string_view value = tokens.Token();
        const bool quoted = tokens.Type() == kTokenQuotedString;
        tokens.Next();
        // The text given to visit ends where the token after the value starts.
        if (!visit(attribute, value, quoted, text.substr(start, tokens.Start() - start))) return;
    }
}

} // namespace

void DwParameterFieldBody::ParseParameters(const DwMimeTokenCursor& tokens) {
    // Without a hook nothing is parsed now: pending_ is set only when tokens remain, and
    // pendingFrom_ keeps where they start for MakePendingParameters.
    if (!DwParameter::sNewParameterHook) {
        pending_ = tokens.Type() != kTokenNull;
        pendingFrom_ = tokens.Start();
        return;
    }
    // The hook's class parses its text itself.
    ForEachParameter(tokens, TextView(),
                     [this](std::string_view, std::string_view, bool, std::string_view span) {
                         DwParameter* parameter = DwParameter::NewParameter(std::string(span), this);
                         // A hook that returns null stops the parsing, so no later parameter is
                         // made.
                         if (!parameter) return false;
                         parameter->Parse();
                         params_.Adopt(parameter);
                         return true;
                     });
}

void DwParameterFieldBody::MakePendingParameters() const {
    // Cleared before parsing, so a call reached while parsing does not start it again.
    pending_ = false;
    const std::string_view text = TextView();
    // The parameters take this body as parent, which needs a non-const pointer in this const
    // method.
    DwMessageComponent* self = const_cast<DwParameterFieldBody*>(this);
    ForEachParameter(
        DwMimeTokenCursor(text, pendingFrom_), text,
        [this, self](std::string_view attribute, std::string_view value, bool quoted, std::string_view span) {
            // The tokens are found already, so ParseTokens sets the parameter from them without
            // tokenizing its text again.
            auto* parameter = new DwParameter(span.data(), span.size(), self);
            parameter->ParseTokens(attribute, value, quoted);
            params_.Adopt(parameter);
            return true;
        });
}

bool DwParameterFieldBody::MentionsNoCase(std::string_view text, const char* name, size_t length) {
    // An empty name gives 0, not a lowercase letter, and counts as written, like a name starting
    // with a digit; only a leading letter lets the search rule the text out.
    const unsigned char first = length > 0 ? CToLower(static_cast<unsigned char>(name[0])) : 0;
    if (!IsCLower(first)) return true;
    // Each place of the first letter, in either case, is compared with the whole name until fewer
    // bytes than the name remain; e.g. "charset" is found in "; CHARSET=x".
    for (size_t at = FindLetterNoCase(text, 0, static_cast<char>(first));
         at != std::string_view::npos && text.size() - at >= length;
         at = FindLetterNoCase(text, at + 1, static_cast<char>(first)))
        if (EqualNoCaseC(text.data() + at, length, name, length)) return true;
    return false;
}

DwParameterFieldBody::PendingAnswer
DwParameterFieldBody::PendingValue(const char* name, const char* otherName, std::string& value) const {
    return TextValue(TextView(), pendingFrom_, name, otherName, value);
}

DwParameterFieldBody::PendingAnswer
DwParameterFieldBody::MentionedTextValue(std::string_view text, size_t from, const char* name,
                                         size_t nameLength, const char* otherName, size_t otherLength,
                                         std::string& value) {
    const char* const names[] = {name, otherName};
    const size_t lengths[] = {name ? nameLength : 0, otherName ? otherLength : 0};
    // The name of the two that the first parameter of either is written with, then its first
    // plain value, which comes before any joined one.
    int chosen = -1;
    bool found = false;
    ForEachParameter(DwMimeTokenCursor(text, from), text,
                     [&](std::string_view attribute, std::string_view token, bool quoted, std::string_view) {
                         // The first parameter that names either name, in any RFC 2231 form, fixes
                         // chosen; at one attribute name wins over otherName, as in
                         // ParameterValue.
                         for (int i = 0; i < 2 && chosen < 0; ++i) {
                             if (names[i] && NamesParameter(attribute, names[i], lengths[i])) chosen = i;
                         }
                         // Only a plain attribute of the chosen name gives the value; pieces such
                         // as "name*0" are passed over.
                         if (chosen < 0 || !EqualNoCaseC(attribute.data(), attribute.size(), names[chosen],
                                                         lengths[chosen]))
                             return true;
                         DwParameter::ParseValue(value, attribute, token, quoted);
                         found = true;
                         return false;
                     });
    if (found) return PendingAnswer::kValue;
    // A name seen only in an RFC 2231 form, or only in a form ParameterValues would drop, gives
    // kUnsure and leaves the answer to the made parameters.
    return chosen < 0 ? PendingAnswer::kNone : PendingAnswer::kUnsure;
}

void DwParameterFieldBody::BeforeTextChange() {
    // Pending parameters are only a position in the old text; making them now keeps them from
    // being read out of the new one.
    if (pending_) MakePendingParameters();
}

void DwParameterFieldBody::AppendParameters(std::string& text) {
    if (pending_) MakePendingParameters();
    // The separator comes before each parameter, the first one too; with no parameters text is
    // left as it was.
    for (int i = 0; i < params_.Count(); ++i) {
        DwParameter* parameter = params_.At(i);
        parameter->Assemble();
        text += IsFolding() ? ";\r\n  " : "; ";
        text += parameter->Text();
    }
}

void DwParameterFieldBody::DropParameters() {
    // Unlike DeleteAllParameters this deletes without marking; clearing pending_ still keeps the
    // text's parameters from being made later.
    pending_ = false;
    params_.DeleteAll();
}
