// tarvo-scan: the command-line client of the daemon. Sends each file's contents (or, with --path, its
// absolute name) as a scan request over one connection and says what the daemon answered; the exit
// status sums it up. Folders are walked.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "unix/client/tvclientrequest.h"
#include "unix/client/tvclientscan.h"
#include "unix/client/tvconnect.h"

namespace {

// Exit statuses, also used as each file's verdict; Count keeps the combined one, where a finding
// (1) outranks an error (2) although it is the smaller number.
constexpr int kClean = 0, kFound = 1, kError = 2;

// Seconds that one transfer (a word, a name, a piece of a file's contents) may take.
constexpr unsigned kTransferSeconds = 120;

// Printed to stderr after an unknown option or too few arguments; kUsage goes to stdout only for
// -h or --help.
const char kShortUsage[] = "usage: tarvo-scan [-v] [--path] SOCKET FILE...  (tarvo-scan --help tells more)\n";
const char kUsage[] =
    "usage: tarvo-scan [-v] [--path] SOCKET FILE...\n"
    "       tarvo-scan --help\n"
    "Sends the contents of each FILE to the tarvod listening on SOCKET and prints what it answered.\n"
    "SOCKET is the path of a Unix-domain socket (the Socket of tarvo32.ini; the installed default is\n"
    "/var/tarvo/run/tarvod.sock, open to root and the daemon's group), local:PATH or inet:PORT@HOST.\n"
    "A FILE that is a folder is walked: the regular files in it and in its subfolders are scanned;\n"
    "symbolic links inside it are not followed. A scan request carries at most 2147483647 bytes of\n"
    "contents; use --path for larger files.\n"
    "\n"
    "  --path         send each file's absolute name instead of its contents: the daemon reads the\n"
    "                 file itself, on its own machine and with its own rights, whatever its size\n"
    "  -v, --verbose  also print what the daemon says about itself and the report lines of each scan\n"
    "  -h, --help     print this text\n"
    "\n"
    "Exit status: 0 when every file was scanned whole and nothing was found; 1 when something was found\n"
    "in at least one file; 2 otherwise: a file that could not be read, sent or scanned whole (skipped,\n"
    "too large, a read error, a time-out), a daemon that cannot be reached or does not answer, bad usage.\n";

// One bit of a daemon result word and the words printed for it; Judge joins the words of every set
// bit with ", ".
struct ResultBit {
    uint32_t bit;
    const char* words;
};
// Findings: the object holds something.
const ResultBit kFoundBits[] = {
    {0x20, "infected"},    {0x40, "suspicious"},    {0x80, "a modification of a known virus"},
    {0x20000, "rejected"}, {0x400000, "adware"},    {0x800000, "a dialer"},
    {0x1000000, "a joke"}, {0x2000000, "riskware"}, {0x4000000, "a hacking tool"},
};
// Something was not looked at, or could not be: never clean.
const ResultBit kIncompleteBits[] = {
    {0x1, "read error"},
    {0x2, "write error"},
    {0x4, "out of memory"},
    {0x8, "damaged (CRC error)"},
    {0x10, "the request could not be read"},
    {0x200, "the scan took too long"},
    {0x1000, "skipped"},
    {0x2000, "too large"},
    {0x4000, "compression ratio too high"},
    {0x40000, "nested too deeply"},
    {0x10000000, "a nested object was skipped"},
    {0x20000000, "could not be unpacked"},
    {0x40000000, "protected by a password"},
};
// Set by the daemon when a scan found nothing; Judge reports clean only when this bit is set and
// no finding or incomplete bit is.
constexpr uint32_t kNothingFound = 0x100000;
// Set when an action was taken on the object; it adds words to the verdict but never changes the
// exit status.
constexpr uint32_t kTreated = 0x100;

// Appends the words of each entry whose bit is set in result, in table order; out may already hold
// text, so a separator goes first whenever it is not empty.
void AddWords(std::string& out, uint32_t result, const ResultBit* bits, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (!(result & bits[i].bit)) continue;
        if (!out.empty()) out += ", ";
        out += bits[i].words;
    }
}

// What a result word says, and the exit status it counts as.
int Judge(uint32_t result, std::string& words) {
    // The words are rebuilt from nothing for each result word, so a reused string carries nothing
    // over.
    words.clear();
    AddWords(words, result, kFoundBits, sizeof kFoundBits / sizeof kFoundBits[0]);
    // found is taken before the treated and incomplete words are added, so it reflects the finding
    // bits alone.
    const bool found = !words.empty();
    if (result & kTreated) words += words.empty() ? "cured, deleted or moved" : ", cured, deleted or moved";
    std::string incomplete;
    AddWords(incomplete, result, kIncompleteBits, sizeof kIncompleteBits / sizeof kIncompleteBits[0]);
    if (!incomplete.empty())
        words += (words.empty() ? "not scanned whole: " : "; not scanned whole: ") + incomplete;
    // Precedence: any finding bit gives kFound even with incomplete bits set, then any incomplete
    // bit gives kError, then the nothing-found bit gives kClean. E.g. 0x100120 prints "infected,
    // cured, deleted or moved" and counts as kFound; 0x100200 prints "not scanned whole: the scan
    // took too long" and counts as kError.
    if (found) return kFound;
    if (!incomplete.empty()) return kError;
    // Reached with no finding or incomplete bit; "clean" replaces any words, so 0x100100 prints
    // just "clean".
    if (result & kNothingFound) {
        words = "clean";
        return kClean;
    }
    // A result with none of the known verdict bits, such as 0 or only the treated bit, counts as
    // an error and shows its raw value.
    char text[64];
    snprintf(text, sizeof text, "no verdict (result 0x%x)", result);
    words = text;
    return kError;
}

// Each item on a line of its own, without the line end that report lines come with.
void PrintList(const StringArray& list, const char* label) {
    // A null item prints as an empty line; trailing \n and \r are trimmed so each item ends with
    // exactly one line end.
    for (int i = 0; i < list.Count(); ++i) {
        const char* item = list.Item(i) ? list.Item(i) : "";
        size_t length = strlen(item);
        while (length > 0 && (item[length - 1] == '\n' || item[length - 1] == '\r')) --length;
        printf("    %s%.*s\n", label, static_cast<int>(length), item);
    }
}

// The contents of an open file in pieces, as ScanPieces asks for them; keeps the reason a read failed.
struct FileReader {
    // For a pipe or device this is replaced by the spool's descriptor before sending.
    int fd;
    int error = 0;
    // Fills the buffer as far as it can, retrying after EINTR; a short count means end of file or
    // a failed read, and only a failed read sets error.
    long operator()(char* buffer, size_t capacity) {
        size_t done = 0;
        while (done < capacity) {
            const ssize_t n = read(fd, buffer + done, capacity - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error = errno;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        return static_cast<long>(done);
    }
};

// The contents of a pipe or device, whose size is known only at its end, copied into an unnamed
// temporary file: its descriptor (at the start) and size (past kScanMaxContents: the copy stopped
// there), or -1 with errno.
int SpoolToTemporaryFile(int in, uint64_t& size) {
    // tmpfile gives an unnamed file; its descriptor is duplicated so the FILE can be closed at
    // once and only a plain descriptor is returned.
    FILE* spool = tmpfile();
    if (spool == nullptr) return -1;
    const int out = dup(fileno(spool));
    fclose(spool);
    if (out < 0) return -1;
    char buffer[65536];
    size = 0;
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) break;
        // A failed read or short write closes the spool and returns -1, with the failure's errno
        // restored because close may change it.
        if (n < 0 || write(out, buffer, static_cast<size_t>(n)) != n) {
            const int saved = errno;
            close(out);
            errno = saved;
            return -1;
        }
        size += static_cast<uint64_t>(n);
        // size then exceeds kScanMaxContents by up to one buffer, which is enough for SendContents
        // to refuse the file.
        if (size > kScanMaxContents) break; // too large to send: no need to keep the rest
    }
    // Rewinds so FileReader reads the copy from its first byte.
    if (lseek(out, 0, SEEK_SET) != 0) {
        close(out);
        return -1;
    }
    return out;
}

// The absolute name of path, without resolving links (the daemon may see what the caller cannot).
std::string AbsoluteName(const std::string& path) {
    // A working folder that cannot be read leaves the name relative. E.g. "a/b" in "/home/u"
    // becomes "/home/u/a/b"; in "/" the slash is not doubled.
    if (!path.empty() && path[0] == '/') return path;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return path;
    std::string name = cwd;
    if (name.back() != '/') name += '/';
    return name + path;
}

// One daemon connection serves every file, and the combined exit status is kept here; main calls
// Connect before any scan, and ScanFile opens a new connection after a file that left the old one
// closed with fd -1.
class Scanner {
public:
    Scanner(std::string address, bool verbose, bool byPath)
        : address_(std::move(address)), verbose_(verbose), byPath_(byPath) {}
    // Closes the connection only when one is open.
    ~Scanner() {
        if (daemon_.fd >= 0) close(daemon_.fd);
    }
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // Fills daemon_ from the address; a negative result means failure, with the reason in
    // ClientErrorText as the callers print it.
    int Connect() { return ConnectToDaemon(daemon_, address_.c_str(), kTransferSeconds); }
    const DaemonConnection& Daemon() const { return daemon_; }
    int Status() const { return status_; }

    // A file or folder named on the command line: links to it are followed.
    void ScanArgument(const char* path) {
        // stat follows links, so a link to a folder named on the command line is walked; anything
        // else, even a missing path, goes to ScanFile, which reports what cannot be opened.
        struct stat st {};
        if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
            ScanFolder(path);
            return;
        }
        ScanFile(path, false);
    }

private:
    // A finding sticks; an error only replaces clean, so a later error never hides an earlier
    // finding.
    void Count(int one) {
        if (one == kFound) status_ = kFound;
        if (one == kError && status_ == kClean) status_ = kError;
    }

    // The regular files of a folder and its subfolders, in the order of their names; no link is followed.
    void ScanFolder(const std::string& folder) {
        // An unreadable folder counts as an error, and the walk goes on with the folder's
        // siblings.
        DIR* dir = opendir(folder.c_str());
        if (dir == nullptr) {
            fprintf(stderr, "tarvo-scan: cannot read the folder %s: %s\n", folder.c_str(), strerror(errno));
            Count(kError);
            return;
        }
        std::vector<std::string> names;
        while (const dirent* entry = readdir(dir))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        closedir(dir);
        // Sorting makes the output order independent of readdir's order.
        std::sort(names.begin(), names.end());
        // Avoids a doubled slash when the folder was named with a trailing one.
        const std::string prefix = folder.back() == '/' ? folder : folder + "/";
        for (const std::string& name : names) {
            const std::string path = prefix + name;
            struct stat st {};
            // lstat sees links inside the walk as links, so they are skipped, never followed.
            if (lstat(path.c_str(), &st) != 0) {
                fprintf(stderr, "tarvo-scan: cannot read %s: %s\n", path.c_str(), strerror(errno));
                Count(kError);
            } else if (S_ISDIR(st.st_mode)) {
                ScanFolder(path);
            } else if (S_ISREG(st.st_mode)) {
                ScanFile(path.c_str(), true);
            } else if (verbose_) {
                printf("%s: not scanned (%s)\n", path.c_str(),
                       S_ISLNK(st.st_mode) ? "a symbolic link, not followed" : "not a regular file");
            }
        }
    }

    void ScanFile(const char* path, bool walked) {
        // Reconnects only after an earlier file dropped the connection; if that fails this file is
        // an error and the next file tries again.
        if (daemon_.fd < 0 && Connect() < 0) {
            fprintf(stderr, "tarvo-scan: %s not scanned: cannot connect again: %s\n", path, ClientErrorText);
            Count(kError);
            return;
        }
        bool lost = false;
        Count(byPath_ ? ScanByPath(path, lost) : ScanByContents(path, walked, lost));
        // The request may have left bytes unread or unsent, so the connection is closed and the
        // next file starts on a fresh one instead of a stream out of step.
        if (lost) {
            close(daemon_.fd);
            daemon_.fd = -1;
        }
    }

    int ScanByPath(const char* path, bool& lost) {
        // The daemon opens the name on its own side, so a relative name is made absolute against
        // this process's working folder.
        const std::string name = AbsoluteName(path);
        const char* error = nullptr;
        const std::optional<ScanAnswer> answer = ScanServerPath(daemon_, name.c_str(), kWant, &error);
        return Report(path, answer, error, lost);
    }

    int ScanByContents(const char* path, bool walked, bool& lost) {
        // A walked entry was a regular file a moment ago: what is there now must be one too.
        const int fd = open(path, O_RDONLY | O_CLOEXEC | (walked ? O_NOFOLLOW | O_NONBLOCK : 0));
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0 || (walked && !S_ISREG(st.st_mode))) {
            if (fd >= 0) close(fd);
            fprintf(stderr, "tarvo-scan: cannot read %s: %s\n", path, strerror(fd < 0 ? errno : EINVAL));
            return kError;
        }
        FileReader reader{fd};
        uint64_t size = static_cast<uint64_t>(st.st_size);
        // A pipe or device named on the command line has no usable st_size, so its contents are
        // copied first to learn their length.
        if (!S_ISREG(st.st_mode)) {
            reader.fd = SpoolToTemporaryFile(fd, size);
            close(fd);
            if (reader.fd < 0) {
                fprintf(stderr, "tarvo-scan: cannot read %s: %s\n", path, strerror(errno));
                return kError;
            }
        }
        // Closes whichever descriptor was read: the file itself, or the spool whose source was
        // already closed.
        const int status = SendContents(path, reader, size, lost);
        close(reader.fd);
        return status;
    }

    int SendContents(const char* path, FileReader& reader, uint64_t size, bool& lost) {
        // Both refusals come before anything is sent, so the connection stays in step.
        if (size == 0) {
            // Nothing to look at; and the daemon would take an empty request as a path on its side.
            printf("%s: clean (empty)\n", path);
            return kClean;
        }
        if (size > kScanMaxContents) {
            fprintf(stderr,
                    "tarvo-scan: %s not scanned: its %" PRIu64 " bytes are more than the %" PRIu64
                    " a scan request can carry; --path has the daemon read it itself\n",
                    path, size, static_cast<uint64_t>(kScanMaxContents));
            return kError;
        }
        // Only the path's last component goes to the daemon as the object's name.
        const char* slash = strrchr(path, '/');
        const char* name = slash ? slash + 1 : path;
        const char* error = nullptr;
        const std::optional<ScanAnswer> answer =
            ScanPieces(daemon_, name, size, std::ref(reader), kWant, &error);
        // Matched by pointer identity; the file gave fewer bytes than announced, so the request
        // went out incomplete and the connection is dropped.
        if (error == ClientErrorReadObject) {
            fprintf(stderr, "tarvo-scan: cannot read %s: %s\n", path,
                    reader.error ? strerror(reader.error) : "it became shorter while it was sent");
            lost = true;
            return kError;
        }
        return Report(path, answer, error, lost);
    }

    int Report(const char* path, const std::optional<ScanAnswer>& answer, const char* error, bool& lost) {
        if (!answer) {
            fprintf(stderr, "tarvo-scan: no answer for %s: %s\n", path, error ? error : "");
            // A request refused before it was sent leaves the connection in step.
            lost = error != ClientErrorNameTooLong && error != ClientErrorEmptyObject &&
                   error != ClientErrorTooLarge;
            return kError;
        }
        std::string words;
        const int status = Judge(answer->result, words);
        printf("%s: %s\n", path, words.c_str());
        // Finding names always print; report lines only with -v.
        PrintList(answer->found, "found: ");
        if (verbose_) PrintList(answer->report, "log line: ");
        return status;
    }

    // Every scan asks for the finding list and the report lines.
    static constexpr uint32_t kWant = kScanWantFound | kScanWantReport;
    std::string address_;
    bool verbose_;
    bool byPath_;
    DaemonConnection daemon_;
    int status_ = kClean;
};

} // namespace

int main(int argc, char** argv) {
    bool verbose = false;
    bool byPath = false;
    int first = 1;
    // Options end at the first argument without a leading '-' or after "--"; a lone "-" is not an
    // option and is taken as the socket or a file.
    for (; first < argc && argv[first][0] == '-' && argv[first][1] != '\0'; ++first) {
        const std::string option = argv[first];
        if (option == "--") {
            ++first;
            break;
        }
        if (option == "-h" || option == "--help") {
            fputs(kUsage, stdout);
            return kClean;
        }
        if (option == "-v" || option == "--verbose") {
            verbose = true;
            continue;
        }
        if (option == "--path") {
            byPath = true;
            continue;
        }
        fprintf(stderr, "tarvo-scan: unknown option %s\n%s", argv[first], kShortUsage);
        return kError;
    }
    // A socket and at least one file are required.
    if (argc - first < 2) {
        fputs(kShortUsage, stderr);
        return kError;
    }
    std::string address = argv[first];
    // A bare path is taken as a Unix-domain socket: "/run/x.sock" becomes "local:/run/x.sock",
    // while names starting "local:" or "inet:" pass as given.
    if (address.compare(0, 6, "local:") != 0 && address.compare(0, 5, "inet:") != 0)
        address = "local:" + address;
    Scanner scanner(address, verbose, byPath);
    // A failed first connect ends the run with status 2 before any file is tried.
    if (scanner.Connect() < 0) {
        fprintf(stderr, "tarvo-scan: cannot connect to %s: %s\n", argv[first], ClientErrorText);
        return kError;
    }
    // With -v the daemon's own text is asked for first; no answer ends the run with status 2.
    if (verbose) {
        const char* error = nullptr;
        const std::optional<OwnedText> about = QueryVersionText(scanner.Daemon(), &error);
        if (!about) {
            fprintf(stderr, "tarvo-scan: the daemon does not answer: %s\n", error ? error : "");
            return kError;
        }
        printf("The daemon says about itself:\n");
        // Prints each line indented; a last line without a line end still prints, and an empty
        // text prints nothing.
        for (const char* line = about->get(); line != nullptr && *line != '\0';) {
            const char* end = strchr(line, '\n');
            printf("    %.*s\n", static_cast<int>(end ? end - line : strlen(line)), line);
            line = end ? end + 1 : nullptr;
        }
        printf("\n");
    }
    // Each argument after the socket is scanned in turn over the shared connection, and the exit
    // status is their combined verdict.
    for (int i = first + 1; i < argc; ++i) scanner.ScanArgument(argv[i]);
    return scanner.Status();
}
