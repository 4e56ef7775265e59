// Parameters as mail readers that split a field at its semicolons read them (Python's email, GMime),
// beside the tokenizer's reading that the tree holds. Where a value is written loosely (stray or
// unbalanced quotes, a backslash outside quotes), these readers give other values than the tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The text after the '=' of each parameter called name (without case), blanks around it dropped, in
// order. The field body is cut at each ';' outside double quotes (a backslash inside quotes escapes
// the byte after it); the first piece, the type, is no parameter.
std::vector<std::string_view> PlainParameterTexts(std::string_view fieldBody, std::string_view name);

// A value's text as Python's email (compat32) takes it: without its quotes and their backslash
// escapes when it both starts and ends with a double quote, without its angle brackets when it both
// starts and ends with one, else as it stands.
std::string UnquotedLikePython(std::string_view text);

// A value's text as GMime takes it: the quoted string it starts with, without its quotes and their
// backslash escapes (what follows the closing quote left out), else the text up to a ';' with the
// blanks before it dropped; folded line ends left out.
std::string UnquotedLikeGmime(std::string_view text);

// Every value of the parameter called name that those readers give, each once, empty ones left out:
// UnquotedLikePython, then UnquotedLikeGmime, of each PlainParameterTexts.
std::vector<std::string> PlainParameterValues(std::string_view fieldBody, std::string_view name);
