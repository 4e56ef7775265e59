/*
 * Holds a Content-Transfer-Encoding field body as its text and the encoding code read from it.
 * Parse finds the first word after decoding any encoded words and dropping a quoted word's quotes,
 * then turns it into a code through CteWordToEnum. FromEnum goes the other way: it writes the
 * code's name into the text and marks the tree, so Assemble has nothing to build.
 */
#include "mail/mime/mechanism.h"

#include <vector>

#include "mail/mime/charclass.h"
#include "mail/mime/decodewords.h"
#include "mail/mime/tokenizer.h"

DwCreationHook<DwMechanism> DwMechanism::sNewMechanismHook = nullptr;

DwMechanism::DwMechanism() {
    SetClass(kCidMechanism, "DwMechanism");
}

DwMechanism::DwMechanism(const std::string& text, DwMessageComponent* parent) : DwFieldBody(text, parent) {
    SetClass(kCidMechanism, "DwMechanism");
}

DwMechanism::DwMechanism(const DwMechanism& other) : DwFieldBody(other), cteEnum_(other.cteEnum_) {
    SetClass(kCidMechanism, "DwMechanism");
}

DwMechanism& DwMechanism::operator=(const DwMechanism& other) {
    if (this != &other) {
        DwFieldBody::operator=(other);
        cteEnum_ = other.cteEnum_;
    }
    return *this;
}

DwMechanism::~DwMechanism() = default;

DwMessageComponent* DwMechanism::Clone() const {
    return new DwMechanism(*this);
}

DwMechanism* DwMechanism::NewMechanism(const std::string& text, DwMessageComponent* parent) {
    return DwCreateNode(sNewMechanismHook, text, parent);
}

void DwMechanism::Parse() {
    SetModified(false);
    // A reused object must not keep the code of its previous text.
    cteEnum_ = kCteNull;
    // Readers decode an encoded word here too, and read a quoted name as the name.
    std::string_view text = TextView();
    std::string decoded;
    // DecodeEncodedWords works on a NUL-terminated char buffer, so the view is copied with a
    // terminator; decoded keeps the result alive while text points into it.
    if (text.find("=?") != std::string_view::npos) {
        std::vector<char> copy(text.begin(), text.end());
        copy.push_back('\0');
        DecodeEncodedWords(copy.data(), "us-ascii");
        decoded = copy.data();
        text = decoded;
    }
    DwMimeTokenCursor tokens(text);
    int type = tokens.Type();
    while (type != kTokenNull && type != kTokenMimeToken && type != kTokenQuotedString) type = tokens.Next();
    // Any token that is neither a word nor a quoted string is passed over; with no word at all,
    // word stays empty and the code is kCteNull.
    std::string_view word = type != kTokenNull ? tokens.Token() : std::string_view();
    // A quoted name without its quotes.
    if (type == kTokenQuotedString) word = word.substr(1, word.size() - 2);
    StrToEnum(word);
}

void DwMechanism::Assemble() {
    SetModified(false);
}

void DwMechanism::FromEnum(int cte) {
    cteEnum_ = cte;
    EnumToStr();
    MarkModified();
}

void DwMechanism::EnumToStr() {
    switch (cteEnum_) {
    case kCte7bit:
        text_ = "7bit";
        break;
    case kCte8bit:
        text_ = "8bit";
        break;
    case kCteBinary:
        text_ = "binary";
        break;
    case kCteQuotedPrintable:
        text_ = "quoted-printable";
        break;
    case kCteBase64:
        text_ = "base64";
        break;
    case kCteUuencode:
        text_ = "x-uue";
        break;
    default:
        break;
    }
}

// "Base64" gives kCteBase64; "bas64" starts like a name of the table and gives kCteNull; "gzip"
// gives kCteUnknown.
void DwMechanism::StrToEnum(std::string_view word) {
    cteEnum_ = CteWordToEnum(word);
}
