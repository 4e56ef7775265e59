#include "unix/protocol/requestobject.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "base/filelayer.h"
#include "base/logwriter.h"
#include "base/messages.h"
#include "base/processid.h"
#include "engine/tarvo_engine_api.h"
#include "shell/host/hostfiles.h"
#include "shell/host/hostreport.h"
#include "shell/host/lentobject.h"
#include "shell/host/memfile.h"
#include "shell/scan/nameformat.h"
#include "shell/scan/scanstop.h"
#include "shell/scan/scantask.h"
#include "unix/config/daemonsettings.h"
#include "unix/protocol/mailenvelope.h"
#include "unix/protocol/scanrequest.h"

namespace {

// After these the object is not where its name was: nothing of it is left to scan.
constexpr uint32_t kObjectGone = TARVO_RESULT_DELETED | TARVO_RESULT_MOVED | TARVO_RESULT_RENAMED;

// OnScanTimeout for SIGALRM, once per process: only the scans set an alarm in the processes that
// serve requests, and every scan clears the time-out flag before it starts.
void InstallScanAlarmHandler() {
    static pid_t installedIn = 0;
    if (installedIn == OwnPid()) return;
    struct sigaction action {};
    action.sa_handler = OnScanTimeout;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGALRM, &action, nullptr) == 0) installedIn = OwnPid();
}

// After a scan under the alarm: a time-out that struck where the task did not look for it is counted
// here, once, rather than in the handler.
uint32_t EndScan(ScanTask* task, uint32_t result) {
    if (ScanTimeoutFlag && task->TaskStat().timeouts == 0) task->CountTimeout();
    task->ClearLine();
    return result;
}

// The descriptor of a request's object lent to the host services for its scan; the loan ends with it.
class ObjectLoan {
public:
    ObjectLoan(const char* name, int fd, const struct stat& st) { LendObject(name, fd, st); }
    ~ObjectLoan() {
        EndObjectLoan();
        ResetFileWindow();
    }
    ObjectLoan(const ObjectLoan&) = delete;
    ObjectLoan& operator=(const ObjectLoan&) = delete;
};

// The findings of the parts scanned so far: every scan starts its lists afresh, and the reply tells
// the findings of all the parts.
class PartFindings {
public:
    // Scans one more part by scan() and returns its result, the lists holding every part's findings.
    template <class Scan> uint32_t Next(Scan scan) {
        Keep(FoundList, found_);
        Keep(TaggedList, tagged_);
        Keep(FoundListCopy, copy_);
        const uint32_t result = scan();
        Prepend(FoundList, found_);
        Prepend(TaggedList, tagged_);
        Prepend(FoundListCopy, copy_);
        return result;
    }

private:
    static void Keep(tvStringList& list, std::vector<std::string>& kept) {
        kept.clear();
        for (uint32_t i = 0; i < list.Count(); ++i) {
            const char* text = static_cast<const char*>(list.GetAt(i));
            kept.emplace_back(text ? text : "");
        }
    }
    static void Prepend(tvStringList& list, std::vector<std::string>& kept) {
        if (kept.empty()) return;
        std::vector<std::string> later;
        Keep(list, later);
        list.Clear();
        for (const auto& text : kept) list.AddString(text.c_str());
        for (const auto& text : later) list.AddString(text.c_str());
    }
    std::vector<std::string> found_, tagged_, copy_;
};

void SetWindow(int fd, int64_t base, int64_t length, int64_t end, bool envelope) {
    FileWindow = {base, length, 0, end, fd, envelope ? 1u : 0u};
}

// The first bytes of a request's object, read once: the envelope check looks at them, and the scan
// reads them again without a call (one request at a time is served in a process).
struct ObjectHead {
    uint8_t bytes[kStreamBufferSize];
    size_t size = 0;
    bool whole = false; // the bytes are all of the file
};

ObjectHead& RequestHead() {
    static ObjectHead head;
    return head;
}

// Reads the head of the regular file open on fd, of status st, into RequestHead: where a mail envelope
// at its start ends, 0 for none.
int64_t ReadHead(int fd, const struct stat& st) {
    ObjectHead& head = RequestHead();
    const ssize_t n = pread(fd, head.bytes, sizeof head.bytes, 0);
    head.size = n > 0 ? static_cast<size_t>(n) : 0;
    head.whole = n >= 0 && static_cast<int64_t>(head.size) == static_cast<int64_t>(st.st_size);
    if (head.size == 0 || head.bytes[0] != 'P') return 0; // no envelope: see FindEnvelopeEndIn
    int64_t end = FindEnvelopeEndIn(head.bytes, head.size);
    // An envelope that goes on past the head is looked for in the whole file.
    if (end <= 0 && !head.whole && FileSeek(fd, 0, SEEK_SET) == 0) end = FindEnvelopeEndOf(fd);
    return end > 0 ? end : 0;
}

// Opens the file at path on the server once, for its scan, without waiting (a FIFO renamed in its place
// does not block) and without following a link there unless links are followed: the descriptor and its
// status, or -1. What the name is not a regular file (or a link to follow) is not opened at all.
int OpenServerObject(const char* path, struct stat* st) {
    if (lstat(path, st) != 0 || !(S_ISREG(st->st_mode) || (S_ISLNK(st->st_mode) && FollowLinks))) return -1;
    const int fd =
        OpenEngineDescriptor(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | (FollowLinks ? 0 : O_NOFOLLOW));
    if (fd >= 0 && fstat(fd, st) != 0) {
        FileClose(fd);
        return -1;
    }
    return fd;
}

// Scans the file at name, open on fd with status st, through fd (its first bytes in head, when they
// were read): after an envelope that ends at envelopeEnd (0 for none), the message first, as a mail
// of its own, then the lines of the envelope; either part is one with the file for the actions.
// Otherwise the window of the file that is set, or the whole file.
uint32_t ScanOpenFile(ScanTask* task, const char* name, int fd, const struct stat& st, int64_t envelopeEnd,
                      const ObjectHead* head) {
    const ObjectLoan loan(name, fd, st);
    if (!S_ISREG(st.st_mode)) return task->Scan(name, 0); // the type check tells what it is instead
    if (head) LendObjectHead(head->bytes, head->size, head->whole);
    const int64_t size = st.st_size;
    if (envelopeEnd <= 0 || envelopeEnd >= size) {
        if (FileWindow.length == 0) SetWindow(fd, 0, size, size, false);
        FileWindow.fd = fd;
        return task->Scan(name, static_cast<uint64_t>(FileWindow.length));
    }
    SetWindow(fd, envelopeEnd, size - envelopeEnd, size, true);
    uint32_t result = task->Scan(name, static_cast<uint64_t>(size - envelopeEnd));
    // A cure may have cut the message: the envelope's window lies in the file as it is now.
    struct stat now;
    if ((result & kObjectGone) || !LentHandleStat(fd, &now) || now.st_size < envelopeEnd) return result;
    SetWindow(fd, 0, envelopeEnd, now.st_size, true);
    return result | PartFindings().Next([&] { return task->Scan(name, static_cast<uint64_t>(envelopeEnd)); });
}

// A window of command 5 made to fit a file of size bytes (as the first file opened under it would
// make it): false when it begins at or past the end, where not one byte of it can be read.
bool FitWindow(int64_t size) {
    if (FileWindow.base >= size) return false;
    if (FileWindow.length < 0 || FileWindow.length > size - FileWindow.base)
        FileWindow.length = size - FileWindow.base;
    FileWindow.end = size;
    FileWindow.position = 0;
    return true;
}

// The memory object becomes bytes: 0, or -1 when memory ran out (the object unchanged).
int ReplaceMemoryBytes(MemoryFile* file, const std::string& bytes) {
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    if (MakeMemoryFileWritable(file, size, 0) != 0) return -1;
    std::memcpy(file->data, bytes.data(), size);
    if (size < file->size) std::memset(file->data + size, 0, file->size - size);
    file->size = size;
    file->position = 0;
    return 0;
}

// What became of a part of a memory object in its scan.
struct PartOutcome {
    bool kept = false;    // still there under its name (not deleted, renamed or moved)
    bool changed = false; // a cure changed it: bytes holds it as it is now
    std::string bytes;
};

// Scans size bytes at data (of the object's) as a memory file of the object's own name that shares
// them, so that the filters and the exclusions see the object's name; followed: other bytes of the
// object come after them, and it may not be cut. The file goes with the scan.
uint32_t ScanMemoryPart(ScanTask* task, const std::string& name, const uint8_t* data, uint32_t size,
                        bool followed, PartOutcome* outcome) {
    const uint64_t mark = MemoryFileMark();
    if (!AddBorrowedMemoryFile(data, size, name.c_str(), name.size())) {
        // Never answered clean for bytes that were not looked at.
        char text[kNameTextSize];
        PrintMessage("%s - %s", FormatNameText(name.c_str(), text, sizeof text), MessageText(39));
        EndMessageLine(0);
        task->CountReadError();
        outcome->kept = true;
        return TARVO_RESULT_READ_ERROR;
    }
    MemoryPartFollowed = followed ? MemoryFiles->FindName(name.c_str()) : nullptr;
    const uint32_t result = task->Scan(name.c_str(), size);
    MemoryPartFollowed = nullptr;
    const MemoryFile* part = MemoryFiles->FindName(name.c_str());
    outcome->kept = part != nullptr;
    outcome->changed = part && (!MemoryFileBorrows(const_cast<MemoryFile*>(part)) || part->size != size);
    if (outcome->changed) outcome->bytes.assign(reinterpret_cast<const char*>(part->data), part->size);
    DeleteMemoryFilesSince(mark);
    return result;
}

// Scans the message after the envelope, then the envelope's lines, each as a memory file that shares
// the object's bytes, under the object's name (the object itself steps aside for them); a change a
// cure made to either comes back to the object.
uint32_t ScanMemoryParts(ScanTask* task, MemoryFile* object, uint32_t envelopeEnd, const char* displayName) {
    const std::string name = object->name;
    const uint32_t size = object->size;
    const std::string aside = "\x01" + name;
    if (MemoryFiles->FindName(aside.c_str()) || RenameMemoryFile(object, aside.c_str()) != 0)
        return task->Scan(name.c_str(), size); // as one object: never left unscanned
    task->SetDisplayName(displayName);
    PartOutcome message, envelope;
    uint32_t result =
        ScanMemoryPart(task, name, object->data + envelopeEnd, size - envelopeEnd, false, &message);
    if (message.kept && !(result & kObjectGone))
        result |= PartFindings().Next(
            [&] { return ScanMemoryPart(task, name, object->data, envelopeEnd, true, &envelope); });
    if (RenameMemoryFile(object, name.c_str()) != 0) {
        task->CountWriteError();
        return result | TARVO_RESULT_WRITE_ERROR;
    }
    if (!message.kept || (!message.changed && !envelope.changed)) return result;
    // The object is what its parts are now.
    std::string bytes = envelope.changed
                            ? envelope.bytes
                            : std::string(reinterpret_cast<const char*>(object->data), envelopeEnd);
    if (message.changed)
        bytes += message.bytes;
    else
        bytes.append(reinterpret_cast<const char*>(object->data) + envelopeEnd, size - envelopeEnd);
    if (ReplaceMemoryBytes(object, bytes) != 0) {
        task->CountWriteError();
        result |= TARVO_RESULT_WRITE_ERROR;
    }
    return result;
}

} // namespace

ScanAlarm::ScanAlarm() {
    InstallScanAlarmHandler();
    if (FileTimeout > 0) alarm(static_cast<unsigned>(FileTimeout));
}

ScanAlarm::~ScanAlarm() {
    alarm(0);
}

uint32_t ScanServerObject(ScanTask* task, const char* path, bool* nothingRead) {
    uint32_t result = 0;
    {
        const ScanAlarm alarmed;
        const bool window = FileWindow.length != 0; // command 5: that part of the file, as it is
        struct stat st;
        const int fd = OpenServerObject(path, &st);
        if (fd < 0) {
            // Not opened: the scan's own check tells what the name is (a FIFO, a link not followed, a
            // missing file), as for any name.
            result = task->Scan(path, 0);
        } else if (window && S_ISREG(st.st_mode) && !FitWindow(st.st_size)) {
            char text[kNameTextSize];
            PrintMessage("%s - %s", FormatNameText(path, text, sizeof text), MessageText(39));
            EndMessageLine(0);
            task->CountReadError();
            *nothingRead = true;
        } else if (window || !S_ISREG(st.st_mode)) {
            result = ScanOpenFile(task, path, fd, st, 0, nullptr);
        } else {
            result = ScanOpenFile(task, path, fd, st, ReadHead(fd, st), &RequestHead());
        }
        if (fd >= 0) FileClose(fd);
    }
    return EndScan(task, result);
}

uint32_t ScanTemporaryObject(ScanTask* task, const char* path, int fd) {
    uint32_t result = 0;
    {
        const ScanAlarm alarmed;
        struct stat st;
        if (fstat(fd, &st) != 0)
            result = task->Scan(path, 0);
        else
            result = ScanOpenFile(task, path, fd, st, ReadHead(fd, st), &RequestHead());
    }
    return EndScan(task, result);
}

uint32_t ScanMemoryObjectOfRequest(ScanTask* task, const std::string& name, uint32_t size,
                                   const char* displayName) {
    uint32_t result = 0;
    {
        const ScanAlarm alarmed;
        MemoryFile* object = MemoryFiles ? MemoryFiles->FindName(name.c_str()) : nullptr;
        const int64_t envelopeEnd = object ? FindEnvelopeEndIn(object->data, object->size) : -1;
        if (envelopeEnd > 0 && envelopeEnd < static_cast<int64_t>(object->size))
            result = ScanMemoryParts(task, object, static_cast<uint32_t>(envelopeEnd), displayName);
        else
            result = task->Scan(name.c_str(), size);
    }
    return EndScan(task, result);
}
