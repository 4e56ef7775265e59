/*
 * Reads the configuration text one logical line at a time and passes each line through HandleLine.
 * HandleLine sets obsolete keys aside, drops comments and follows section headers. Only lines of
 * the "[Daemon]" section go on to the key table, the token count check and the key's parser.
 * Complaints go to ConfigErrorList, one per line, and obsolete keys go to ObsoleteParameterList;
 * nothing is recorded while a list is absent. A parser gives its reason for a refusal through
 * NoteConfigProblem, which the reader clears before each call and reads right after it. The
 * First/Next functions walk both lists with cursors kept here, so First must come before Next.
 */
#include "unix/config/configreader.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/strutil.h"
#include "shell/settings/scansettings.h"
#include "unix/config/configkeys.h"
#include "unix/config/configlexer.h"
#include "unix/config/configsource.h"

const char kDefaultConfigPath[] = "/etc/tarvo/tarvo32.ini";
char ConfigFilePath[kConfigPathSize] = "/etc/tarvo/tarvo32.ini";
int32_t NoIniFlag = 0;
int32_t IniGivenFlag = 0;
// Starts at 1 and grows by the physical lines each logical line took, so a complaint names the
// line where its text starts.
uint32_t ConfigLineNumber = 1;

// Every ReadConfigSource sets these back to 1; SetListValues clears a list and its flag on that
// key's first line.
int32_t FilesTypesFirstUse = 1;
int32_t UserMasksFirstUse = 1;
int32_t ExcludePathsFirstUse = 1;
int32_t VirusBaseFirstUse = 1;
int32_t MissingHeaderFirstUse = 1;

std::unique_ptr<ConfigErrorLines> ConfigErrorList;
std::unique_ptr<std::vector<ObsoleteParameter>> ObsoleteParameterList;

namespace {

// Keys that are no longer read, recognised in any section by their start.
const char* const kObsoleteConditionKeys[] = {
    "AcceptCondition",
    "AcceptPartCondition",
    "RejectCondition",
    "RejectPartCondition",
};

enum class Section { Outside, Daemon };

// What the reader knows between lines: the section it is in, whether a "[Daemon]" section was
// found at all, and the first line that it ignored for want of one.
struct ReaderState {
    Section section = Section::Outside;
    bool daemonFound = false;
    // 0 means none yet, since line numbers start at 1.
    uint32_t firstIgnoredLine = 0;
    std::string firstIgnoredText;
};

// Walk positions of the complaint lists for the report.
size_t errorCursor = 0;
size_t obsoleteCursor = 0;

// The reason the running parser gave for refusing its value.
const char* parserProblem = nullptr;
std::string readFailure;

// Only the two flaws have a text; None gives null.
const char* FlawReason(ConfigLineFlaw flaw) {
    switch (flaw) {
    case ConfigLineFlaw::TooManyTokens:
        return "too many values (the first 63 are kept)";
    case ConfigLineFlaw::UnclosedQuote:
        return "unclosed quote (it takes the rest of the line)";
    default:
        return nullptr;
    }
}

// Token count outside the key's bounds: which side.
std::string CountReason(const ConfigKeyRow& row, int count) {
    // count includes the key, so maxTokens - 1 is the number of values. With minTokens 2 and count
    // 1 this gives "missing value"; with maxTokens 2 and count 3 it gives "too many values (the
    // key takes one)".
    if (count < row.minTokens) return count <= 1 ? "missing value" : "too few values";
    const int most = row.maxTokens - 1;
    return "too many values (the key takes " + std::string(most == 1 ? "one" : std::to_string(most)) + ")";
}

// Matched without case and on the start only, so "AcceptConditionX" is listed as
// "AcceptCondition", the table's name.
const char* ObsoleteConditionKey(const char* text) {
    for (const char* name : kObsoleteConditionKeys)
        if (strncasecmp(text, name, strlen(name)) == 0) return name;
    return nullptr;
}

// A section header followed by a comment: the header alone, else "".
std::string HeaderBeforeComment(const char* text) {
    // Example: "[Daemon]  # main" gives "[Daemon]", so the comment never reaches the tokenizer;
    // "[Daemon] x" and a plain "[Daemon]" give "", and the whole line is tokenized.
    if (*text != '[') return std::string();
    const char* close = strchr(text, ']');
    if (!close) return std::string();
    const char* rest = close + 1;
    while (*rest == ' ' || *rest == '\t') ++rest;
    if (*rest != '#') return std::string();
    return std::string(text, static_cast<size_t>(close + 1 - text));
}

// The key's parser on the tokens: 0 and the reason when it refused them.
const char* ApplyKey(const ConfigKeyRow& row, const std::vector<std::string>& tokens, int count) {
    // The tokenizer keeps at most kMaxConfigTokens tokens, so count fits this array; the pointers
    // stay valid only while tokens lives.
    const char* pointers[kMaxConfigTokens];
    for (int i = 0; i < count; ++i) pointers[i] = tokens[static_cast<size_t>(i)].c_str();
    // Cleared first, so a reason noted for an earlier line is not taken for this one.
    parserProblem = nullptr;
    // A non-zero parser result means the value was accepted, and null is returned; a refusal
    // without a noted reason gets "bad value".
    if (row.parser(pointers, count) != 0) return nullptr;
    return parserProblem ? parserProblem : "bad value";
}

// Handles one logical line.
void HandleLine(const std::string& line, ReaderState& state) {
    // Control characters, blanks and bytes above 0x7F before the text.
    const char* text = line.c_str();
    while (*text && static_cast<signed char>(*text) <= 32) ++text;

    // Checked before comments and sections, so an obsolete key is listed wherever it stands, even
    // outside "[Daemon]", and nothing of it is parsed.
    if (const char* obsolete = ObsoleteConditionKey(text)) {
        AddObsoleteParameter(obsolete);
        return;
    }
    // A comment after leading blanks, whatever it holds.
    const size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line[first] == '#') return;

    const std::string header = HeaderBeforeComment(text);
    std::vector<std::string> tokens;
    ConfigLineFlaw flaw = ConfigLineFlaw::None;
    int count = TokenizeConfigLine(header.empty() ? line : header, tokens, &flaw);
    if (count == 0) return;
    // A lone token starting with '[' is a header: "[Daemon]" in any case opens the read section,
    // and any other name closes it until the next header.
    if (count == 1 && tokens[0][0] == '[') {
        const bool daemon = strcasecmp(tokens[0].c_str(), "[Daemon]") == 0;
        state.section = daemon ? Section::Daemon : Section::Outside;
        if (daemon) state.daemonFound = true;
    }
    // Outside "[Daemon]" even another section's header can become the first ignored line; the
    // "[Daemon]" header never does, because it has just set the section.
    if (state.section != Section::Daemon) {
        if (state.firstIgnoredLine == 0) {
            state.firstIgnoredLine = ConfigLineNumber;
            state.firstIgnoredText = line;
        }
        return;
    }
    if (count == 1 && tokens[0][0] == '[') return;
    if (count > 0 && tokens[0][0] == '#') return;
    // The tokenizer could not read the line. This is reached only inside "[Daemon]"; outside it,
    // such a line merely counts as ignored.
    if (count < 0) {
        AddConfigError(line.c_str(), ConfigLineNumber, "']' without '['");
        return;
    }

    const ConfigKeyRow* row = FindConfigKey(tokens[0].c_str());
    if (!row) {
        AddConfigError(line.c_str(), ConfigLineNumber, "unknown key");
        return;
    }
    // kAnyTokenCount leaves the upper bound open; both bounds count the key.
    if (count < row->minTokens || (row->maxTokens != kAnyTokenCount && count > row->maxTokens)) {
        AddConfigError(line.c_str(), ConfigLineNumber, CountReason(*row, count).c_str());
        return;
    }
    // A flawed line is still applied as far as it could be read, and listed all the same.
    const char* refused = ApplyKey(*row, tokens, count);
    // Each line gets at most one complaint, and the tokenizer's flaw wins over the parser's
    // reason.
    if (flaw != ConfigLineFlaw::None)
        AddConfigError(line.c_str(), ConfigLineNumber, FlawReason(flaw));
    else if (refused)
        AddConfigError(line.c_str(), ConfigLineNumber, refused);
}

} // namespace

void ConfigErrorLines::Add(const char* text, uint32_t line, const char* reason) {
    std::string cut(text, strnlen(text, kConfigErrorTextMax));
    const auto same = byLine_.equal_range(line);
    for (auto it = same.first; it != same.second; ++it)
        if (StrEqualNoCase(lines_[it->second].text.c_str(), cut.c_str())) return;
    byLine_.emplace(line, lines_.size());
    // A null reason is stored as empty, which the report leaves out.
    lines_.push_back(ConfigErrorLine{line, std::move(cut), reason ? reason : ""});
}

void AddConfigError(const char* text, uint32_t line, const char* reason) {
    if (ConfigErrorList) ConfigErrorList->Add(text, line, reason);
}

void NoteConfigProblem(const char* reason) {
    parserProblem = reason;
}

void AddObsoleteParameter(const char* name) {
    if (!ObsoleteParameterList) return;
    ObsoleteParameterList->push_back(
        ObsoleteParameter{std::string(), std::string(name, strnlen(name, kObsoleteNameMax))});
}

// Always returns 1; with no list nothing changes. Example: a built-in list {a,b} becomes {x,y} on
// a first line "Key x y", then {x,y,z} on a later line "Key z".
int32_t SetListValues(const char* const* tokens, int count, tvStringList* list, int32_t* firstUse) {
    if (!list) return 1;
    if (*firstUse) {
        list->Clear();
        *firstUse = 0;
    }
    for (int i = 1; i < count; ++i) list->AddString(tokens[i]);
    return 1;
}

int32_t ReadConfigSource(ConfigSource& source) {
    // Reset for every read, so the first list line of a reload replaces the list again instead of
    // appending to the last read's values.
    FilesTypesFirstUse = 1;
    UserMasksFirstUse = 1;
    ExcludePathsFirstUse = 1;
    VirusBaseFirstUse = 1;
    MissingHeaderFirstUse = 1;
    ConfigLineNumber = 1;
    // The complaint about ignored lines comes only when no "[Daemon]" header appeared at all; in a
    // file that has one, lines outside it are dropped without a word.
    ReaderState state;

    std::string line;
    uint32_t physical = 0;
    // ConfigLineNumber advances only after the line has been handled, so complaints carry the
    // number of the line's first physical line.
    while (ReadConfigLine(line, source, physical) > 0) {
        HandleLine(line, state);
        ConfigLineNumber += physical;
    }
    // Settings that were never read are not ignored in silence: the first of them is reported.
    if (!state.daemonFound && state.firstIgnoredLine != 0)
        AddConfigError(state.firstIgnoredText.c_str(), state.firstIgnoredLine,
                       "no [Daemon] section: nothing of the file was read");
    // The count covers everything the list holds after this read.
    return ConfigErrorList ? static_cast<int32_t>(ConfigErrorList->Count()) : 0;
}

int32_t ReadConfigText(const std::string& text) {
    ConfigSource source(text);
    return ReadConfigSource(source);
}

int OpenConfigFile(std::string& reason) {
    // Non-blocking, so that a FIFO in its place cannot hold the start-up;
    // only a regular file is read.
    int fd = open(ConfigFilePath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // An empty path makes open fail and gives "no file named" instead of the system text.
        reason = ConfigFilePath[0] ? strerror(errno) : "no file named";
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = "not a regular file";
        close(fd);
        return -1;
    }
    // The descriptor is made blocking again only after fstat has shown a regular file; a failing
    // fcntl is ignored.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    reason.clear();
    return fd;
}

const std::string& ConfigReadFailure() {
    return readFailure;
}

int32_t ReadConfigFile() {
    readFailure.clear();
    // With the no-INI flag set, the result is 0 and readFailure stays empty.
    if (NoIniFlag) return 0;
    int fd = OpenConfigFile(readFailure);
    if (fd < 0) return -1;
    // On success the FILE takes over fd and fclose closes it; only a failed fdopen closes fd here.
    FILE* file = fdopen(fd, "r");
    if (!file) {
        readFailure = strerror(errno);
        close(fd);
        return -1;
    }
    int32_t result;
    {
        // The source is destroyed at the end of this block, before fclose, so it never outlives
        // the FILE.
        ConfigSource source(file);
        result = ReadConfigSource(source);
    }
    fclose(file);
    return result;
}

int32_t LoadConfiguration() {
    ConfigTargetSettings = MainSettings;
    return ReadConfigFile();
}

const ConfigErrorLine* FirstConfigError() {
    // Resets the cursor shared with NextConfigError.
    errorCursor = 0;
    return ConfigErrorList ? ConfigErrorList->At(errorCursor) : nullptr;
}

// At returns null past the end, which ends the walk.
const ConfigErrorLine* NextConfigError() {
    return ConfigErrorList ? ConfigErrorList->At(++errorCursor) : nullptr;
}

const ObsoleteParameter* FirstObsoleteParameter() {
    obsoleteCursor = 0;
    return ObsoleteParameterList && !ObsoleteParameterList->empty() ? &ObsoleteParameterList->front()
                                                                    : nullptr;
}

const ObsoleteParameter* NextObsoleteParameter() {
    // Prefix increment: the first call after FirstObsoleteParameter returns index 1.
    if (!ObsoleteParameterList || ++obsoleteCursor >= ObsoleteParameterList->size()) return nullptr;
    return &(*ObsoleteParameterList)[obsoleteCursor];
}
