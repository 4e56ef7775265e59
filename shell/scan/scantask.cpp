/*
 * Scans one object at a time with a borrowed engine instance and acts on what the engine reports.
 * Scan and ScanFile take an instance through EngineBorrow, push the object's name and open the
 * object, noting its mode, device and inode. They then dispatch the scan command and pass the
 * answer to ProcessResult, which counts it, picks the action set for the found class and prints
 * the report text. A cured answer makes them scan again, up to kMaxCureRescans passes, and
 * FinishObject then walks a container, counts what was left infected and pops the name. Delete,
 * rename and move find the object again by its noted identity through ObjectEntry, so a file put
 * in its place since the open is not touched.
 */
#include "shell/scan/scantask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/filelayer.h"
#include "base/logwriter.h"
#include "base/messages.h"
#include "base/shortbytes.h"
#include "shell/scan/actiongate.h"
#include "shell/scan/dirname.h"
#include "shell/disk/drivemap.h"
#include "shell/engine/engines.h"
#include "shell/settings/filetype.h"
#include "shell/host/hostfiles.h"
#include "shell/host/hostreport.h"
#include "shell/host/lentobject.h"
#include "shell/scan/lockword.h"
#include "shell/host/memfile.h"
#include "shell/scan/nameformat.h"
#include "shell/scan/objectnames.h"
#include "shell/settings/scankeys.h"
#include "shell/scan/scanresult.h"
#include "shell/scan/scanstop.h"
#include "shell/settings/shellkeys.h"

// How many 100-microsecond waits SearchFreeEngine makes for a busy instance before it gives up:
// 10000 of them sleep about one second in all, plus the time spent searching.
uint32_t EngineWaitPolls = 10000;
// Optional hook that fills the start of each printed object line, given a 512-byte buffer; when
// null, the prefix stays empty.
void (*ObjectLinePrefix)(char* buffer, size_t size) = nullptr;
uint32_t (*DiskDriveKeyFor)(const char* device) = DriveKeyFor;

namespace {

constexpr size_t kReportTextSize = 1024;
constexpr size_t kCopyChunk = 16384;
// Marks that no mode was noted; a mode masked with 06777 can never reach this value.
constexpr uint32_t kNoMode = UINT32_MAX;
// How often MoveObject tries to remove the original after copying it, with 100 microseconds
// between tries.
constexpr uint32_t kUnlinkAttempts = 10;
constexpr const char kDiskPrefix[] = "disk://";

bool Has(uint32_t r, uint32_t bits) {
    return (r & bits) != 0;
}

// Appends " - " and the message to text, cut to fit.
void Append(char* text, size_t size, const char* message) {
    size_t n = std::strlen(text);
    if (n < size) std::snprintf(text + n, size - n, " - %s", message);
}

// Replaces text by " - " and the message between colour markers.
void SetErrorText(char* text, size_t size, uint32_t message) {
    // Each call overwrites text, so when several error findings apply, only the last one that
    // ProcessResult sets is shown.
    std::snprintf(text, size, " - \x01\x03%s\x01\x03", MessageText(message));
}

// Maps the three classes that have result bits to those bits; any other class gives 0, which Scan
// takes as no verdict for a container.
uint32_t ClassBit(int32_t cls) {
    switch (cls) {
    case TARVO_CLASS_INFECTED:
        return TARVO_RESULT_INFECTED;
    case TARVO_CLASS_MODIFICATION:
        return TARVO_RESULT_MODIFICATION;
    case TARVO_CLASS_SUSPICIOUS:
        return TARVO_RESULT_SUSPICIOUS;
    default:
        return 0;
    }
}

} // namespace

// Takes a free engine instance for the length of one scan and frees it on every way out of the
// scanning method, early returns included. engine_ stays null when no instance was free, and the
// caller must check it.
class ScanTask::EngineBorrow {
public:
    explicit EngineBorrow(ScanTask& task) : task_(task) {
        task_.engine_ = task_.GetFreeEngine();
        task_.dispatcher_ = task_.engine_ ? task_.engine_->dispatcher : nullptr;
    }
    ~EngineBorrow() { task_.ReleaseEngine(); }
    EngineBorrow(const EngineBorrow&) = delete;
    EngineBorrow& operator=(const EngineBorrow&) = delete;

private:
    ScanTask& task_;
};

ScanTask::ScanTask(const TarvoMainSettings* settings, uint32_t, uint32_t stackBudget)
    : ScanThread(settings), stackBudget_(stackBudget) {}

// Frees any engine instance still marked busy for this task and passes the task to
// ReleaseActionLock.
ScanTask::~ScanTask() {
    ReleaseEngine();
    ReleaseActionLock(this);
}

void ScanTask::SetDisplayName(const char* name) {
    CopyPathBuffer(displayName_, name ? name : "");
}

int ScanTask::IsStopRequested() {
    // Asked for every object: the usual answer takes no frame.
    if (!StopFlag && !ScanTimeoutFlag) return 0;
    return NoteStop();
}

// Sets abort_ as well as stopped_. While abort_ stays set, GetFreeEngine skips its quick path and
// SearchFreeEngine does not search at all. Always returns 1.
__attribute__((cold)) int ScanTask::NoteStop() {
    stopped_ = 1;
    abort_ = 1;
    // The time-out is reported once, however often the scan looks again.
    if (ScanTimeoutFlag && !timeoutReported_) {
        // Said whatever the lines of the objects before it came to.
        LogLineQuotaScope unbounded(nullptr);
        timeoutReported_ = 1;
        CountTimeout();
        PrintObjectLine();
        PrintMessage(" - %s", MessageText(137));
        EndMessageLine(0);
    }
    return 1;
}

// Returns 1 when the base filter lets the object through. Otherwise it returns 0, after printing
// the type warning (message 134) when warnings are on and the task has no own mask.
// nameNotPrinted_, which Scan sets, makes the object's name go out with the first warning only.
int ScanTask::FilterFile(const char* name, uint64_t size, const uint8_t* header, size_t headerLen) {
    if (ScanThreadBase::FilterFile(name, size, header, headerLen)) return 1;
    if (FilesTypesWarnings && !ownMask_) {
        if (nameNotPrinted_) {
            nameNotPrinted_ = 0;
            // Inside a container the name alone would not tell where it is.
            if (depth_) {
                PushName(name);
                PrintObjectLine();
                PopName();
            } else {
                FormatNameForLog(name);
            }
        }
        PrintMessage("%s", MessageText(134));
        EndMessageLine(0);
    }
    return 0;
}

// Returns null when the table lock cannot be taken. While abort_ is set it goes straight to
// SearchFreeEngine, whose loop then ends at once.
EngineInstance* ScanTask::GetFreeEngine() {
    // The usual case, the first instance loaded and free, takes no frame for the search.
    if (!abort_) {
        LockWordGuard lock(EngineTableLock);
        if (!lock) return nullptr;
        EngineInstance* first = EngineAt(0);
        if (IsEngineLoaded(first) && !first->busy) {
            first->busy = 1;
            return first;
        }
    }
    return SearchFreeEngine();
}

// Searches all kEngineRecordsUsed records under the lock and releases the lock before sleeping, so
// another task can free an instance in the meantime. It gives up at once when no record is loaded,
// since waiting cannot help then.
__attribute__((cold)) EngineInstance* ScanTask::SearchFreeEngine() {
    for (uint32_t polls = 0; !abort_; ++polls) {
        bool loaded = false;
        {
            LockWordGuard lock(EngineTableLock);
            if (!lock) return nullptr;
            for (uint32_t i = 0; i < kEngineRecordsUsed; ++i) {
                EngineInstance* instance = EngineAt(i);
                if (!IsEngineLoaded(instance)) continue;
                loaded = true;
                if (!instance->busy) {
                    instance->busy = 1;
                    return instance;
                }
            }
        }
        // Nothing else runs while this waits: only a signal can end it.
        if (!loaded || StopFlag || ScanTimeoutFlag || polls >= EngineWaitPolls) return nullptr;
        usleep(100);
    }
    return nullptr;
}

// Counts a read error and returns its bit. After a stop it returns 0, with nothing counted or
// printed.
uint32_t ScanTask::NotScanned(const char* path) {
    // A stop ends the scan on purpose and is reported as such.
    if (abort_ || StopFlag || ScanTimeoutFlag) return 0;
    CountReadError();
    char text[kNameTextSize];
    PrintMessage("%s - not scanned: no engine instance was free in time",
                 FormatNameText(path ? path : "", text, sizeof text));
    EndMessageLine(0);
    return TARVO_RESULT_READ_ERROR;
}

// Calling it again does nothing, since engine_ is null after the first call.
void ScanTask::ReleaseEngine() {
    if (engine_) engine_->busy = 0;
    engine_ = nullptr;
    dispatcher_ = nullptr;
}

bool ScanTask::IsMemoryObject(const char* path) const {
    return path && MemoryFiles && MemoryFiles->FindName(path);
}

// Matches the object's folder, or the object itself when it is a directory on disk, against the
// excluded paths: "/home/u/a.exe" is tested as "/home/u".
bool ScanTask::IsExcluded(const char* path) {
    if (Settings().excludePaths.IsEmpty()) return false;
    char dir[kPathBufSize];
    struct stat st;
    // An object in memory is no directory, whatever the disk holds under its name.
    if (!IsMemoryObject(path) && stat(path, &st) == 0 && S_ISDIR(st.st_mode))
        CopyPathBuffer(dir, path);
    else
        DirNameOf(path, dir, sizeof dir);
    return Settings().MatchExcludePath(dir);
}

// Clears what the previous object or pass noted before anything is known about this open. An
// object that gets nothing noted therefore has no mode to restore and an unknown identity.
inline void ScanTask::NoteObject(int32_t handle) {
    savedMode_ = kNoMode;
    objectId_ = FileIdentity{};
    windowPart_ = false;
    // The host opens a memory file of the name before any other file; only a real file has a mode
    // and an identity to note.
    if (handle != -1 && !HeldMemoryFileOf(handle)) NoteRealObject(handle);
}

void ScanTask::NoteRealObject(int32_t handle) {
    // What the engine reads is the held descriptor: its file is the object,
    // whatever the name leads to later.
    struct stat st;
    // LentHandleStat is asked first and fstat only when it gives false; when both fail, the
    // cleared state stays.
    if (!LentHandleStat(handle, &st) && fstat(handle, &st) != 0) return;
    // 06777 keeps the permission, setuid, setgid and sticky bits and drops the file type.
    savedMode_ = static_cast<uint32_t>(st.st_mode & 06777);
    objectId_ = FileIdentity{st.st_dev, st.st_ino, true};
    // Set only when the handle is the file window and that window covers part of a larger file;
    // DeleteObject then refuses to act.
    windowPart_ = handle == FileWindow.fd && WindowIsPartOfFile();
}

// With FollowLinks set, a link whose target is the noted file also counts as found.
int ScanTask::FindObject(ObjectEntry& entry) const {
    return entry.Find(currentPath_, objectId_, FollowLinks != 0);
}

// Puts back the mode noted at the open, but only while the entry at currentPath_ is still that
// file. Memory objects and objects with no noted mode are left as they are.
void ScanTask::RestoreFileMode() {
    if (savedMode_ == kNoMode || IsMemoryObject(currentPath_)) return;
    ObjectEntry entry;
    if (FindObject(entry) == 0) entry.SetMode(static_cast<mode_t>(savedMode_));
}

void ScanTask::SetLimit() {
    // The limit word is scaled by 400: a word of 5 sends 2000.
    dispatcher_(EngineContext(), TARVO_CMD_SET_LIMIT, SettingsWord(kLimitWord) * 400u);
}

void ScanTask::PushName(const char* name) {
    if (!name) name = "";
    PushName(name, std::strlen(name));
}

// Names are kept back to back in objectNames_, each with its nul, and their starts are kept in
// objectNameStarts_. objectNamesEnd_ never passes the buffer size, so the subtraction cannot wrap.
// For example, with start 10, length 4 and size 14, the 4 bytes left are not enough for 5, so the
// buffer grows to 15.
inline void ScanTask::PushName(const char* name, size_t length) {
    const size_t start = objectNamesEnd_;
    // The buffer only grows: a name that fits is a copy.
    if (objectNames_.size() - start <= length) objectNames_.resize(start + length + 1);
    CopyShortBytes(objectNames_.data() + start, name, length + 1);
    objectNamesEnd_ = start + length + 1;
    objectNameStarts_.push_back(start);
}

// An empty stack is left as it is. The next push overwrites the bytes of the popped name.
void ScanTask::PopName() {
    if (objectNameStarts_.empty()) return;
    objectNamesEnd_ = objectNameStarts_.back();
    objectNameStarts_.pop_back();
}

void ScanTask::CountLeftInfected() {
    ++TaskStat().leftInfected;
    ++TotalStat().leftInfected;
    SetCounted(true);
}

// A protected object at depth inside an archive counts as a skipped nested object; any other
// counts as a skipped protected one.
void ScanTask::CountProtected() {
    if (insideArchive_ && depth_)
        CountSkippedNested();
    else
        CountSkippedProtected();
}

// Only the cure bit of the infected-action word is sent, so a word that holds cure along with
// other actions still lets the engine cure. The engine gets at most TARVO_OBJECT_REACH bytes, and
// a larger object also gets NotReached's read-error bit.
inline int32_t ScanTask::EngineCommand4(const char* path, uint64_t size) {
    uint32_t cure = SettingsWord(kInfectedActionWord) & kActionCure;
    const uint32_t length = size > TARVO_OBJECT_REACH ? TARVO_OBJECT_REACH : static_cast<uint32_t>(size);
    // Cleared before the command, so that a busy lock from the previous object cannot change this
    // object's verdict.
    actionLockBusy_ = 0;
    int32_t r =
        dispatcher_(EngineContext(), TARVO_CMD_SCAN_OBJECT, cure, SettingsWord(kModeWord), path, length);
    ReleaseActionLock(this);
    if (size > length) r |= static_cast<int32_t>(NotReached(size));
    // A change the host refused did not happen: the object stays as it was.
    if (RefusedChanges) {
        RefusedChanges = 0;
        r |= static_cast<int32_t>(TARVO_RESULT_WRITE_ERROR);
    }
    return static_cast<int32_t>(WithoutLockVerdict(static_cast<uint32_t>(r)));
}

// Dropping the incurable bit keeps ActOnInfected from taking the incurable action on an object
// whose cure was only put off.
uint32_t ScanTask::WithoutLockVerdict(uint32_t r) const {
    // A cure put off because another task held the lock says nothing about the object.
    return actionLockBusy_ ? r & ~TARVO_RESULT_INCURABLE : r;
}

uint32_t ScanTask::Scan(const char* path, uint64_t size) {
    if (!path) return 0;
    OriginFlag = 0;
    stopAfterThis_ = 0;
    stackBase_ = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (std::strncmp(path, kDiskPrefix, sizeof kDiskPrefix - 1) == 0)
        return DiskDriveKeyFor ? ScanBootRecords(DiskDriveKeyFor(path + sizeof kDiskPrefix - 1)) : 0;

    EngineBorrow borrow(*this);
    if (!engine_) return NotScanned(path);
    // Cleared so that a class left from the previous object cannot decide this object's counting
    // and actions.
    foundClass_ = -1;
    if (IsExcluded(path)) {
        char text[kNameTextSize];
        PrintMessage("%s - %s", FormatNameText(path, text, sizeof text), MessageText(202));
        EndMessageLine(0);
        return 0;
    }
    nameNotPrinted_ = 1;
    if (!FilterFile(path, size, nullptr, 0)) {
        CountSkipped();
        scanFlags_ |= kScanFlagFiltered;
        return 0;
    }
    SetLimit();
    if (SettingsWord(kEngineResetWord))
        dispatcher_(EngineContext(), TARVO_CMD_KEEP_ENGINE, TARVO_KEEP_ENGINE_PER_SCAN);
    noActions_ = 0;
    CopyPathBuffer(currentPath_, path);
    ClearFoundLists();
    scanFlags_ = 0;
    stopped_ = 0;
    // When a display name is set, it replaces the path on printed lines; currentPath_ still holds
    // the path for the actions.
    PushName(displayName_[0] ? displayName_ : path);
    PrintObjectLine();

    uint32_t accumulated = 0;
    uint32_t r = 0;
    // The cures counted before the loop; CureDidNotHold takes back only the ones counted after
    // this point.
    const uint32_t curesBefore = TaskStat().cured;
    for (uint32_t rescans = 0;; ++rescans) {
        if (IsStopRequested()) break;
        uint32_t flagsBefore = scanFlags_;
        // A skip is counted only when the check changed the flags.
        if (CheckFileType(path, size, 0, 0, &scanFlags_)) {
            if (scanFlags_ != flagsBefore) CountSkipped();
            break;
        }
        // On a rescan size is 0, so OpenObject measures the file again, since a cure may have
        // changed its length.
        size = OpenObject(path, std::strlen(path), size);
        r = static_cast<uint32_t>(EngineCommand4(path, size));
        CountScanned(size, false);
        // OriginFlag forces an infected and incurable verdict, whatever the engine answered.
        if (OriginFlag) {
            r |= TARVO_RESULT_INFECTED | TARVO_RESULT_INCURABLE;
            OriginFlag = 0;
        }
        // A plain container answer with a class found inside is processed as that class, with the
        // container bit kept. A class with no result bit ends the loop while r is still the plain
        // container answer, which FinishObject then walks.
        if (r == TARVO_RESULT_CONTAINER && foundClass_ != -1) {
            uint32_t bit = ClassBit(foundClass_);
            if (!bit) break;
            r = TARVO_RESULT_CONTAINER | ProcessResult(bit);
        } else {
            r = ProcessResult(r);
        }
        accumulated |= r;
        // A cured answer with no action done means the object was changed, so it is scanned again
        // to see whether the cure held.
        if (!Has(r, TARVO_RESULT_CURED) || Has(r, TARVO_RESULT_MASK_DONE)) break;
        // An engine that answers "cured" every time must not keep the scan here.
        if (rescans + 1 >= kMaxCureRescans) {
            r = CureDidNotHold(r, curesBefore);
            accumulated &= ~TARVO_RESULT_CURED;
            break;
        }
        PrintObjectLine();
        size = 0;
    }

    // r is added again because a break at the file-type or class check leaves it out of
    // accumulated.
    return FinishObject(r, accumulated | r);
}

uint32_t ScanTask::ScanFile(const char* path, uint64_t size) {
    return path ? ScanFile(path, std::strlen(path), size) : 0;
}

// Unlike Scan, this makes no disk-prefix, exclusion, filter or file-type check. It counts the
// object as scanned once, before the loop, rather than on each pass.
uint32_t ScanTask::ScanFile(const char* path, size_t pathLength, uint64_t size) {
    if (!path) return 0;
    stackBase_ = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    EngineBorrow borrow(*this);
    if (!engine_) {
        // FinishObject, which otherwise lets the held file go, is not reached on this path.
        ReleaseHeldFile();
        return NotScanned(path);
    }
    SetLimit();
    // Measured once, by the caller: the copies, the name stack and the held open take its length.
    CopyPathBuffer(currentPath_, path, pathLength);
    PushName(path, pathLength);
    PrintObjectLine();
    CountScanned(size, false);

    uint32_t accumulated = 0;
    uint32_t r = 0;
    bool rescanned = false;
    const uint32_t curesBefore = TaskStat().cured;
    for (uint32_t rescans = 0;; ++rescans) {
        if (IsStopRequested()) break;
        size = OpenObject(path, pathLength, size);
        r = static_cast<uint32_t>(EngineCommand4(path, size));
        // The held file is let go before ProcessResult, which may delete, rename or move the
        // object.
        ReleaseHeldFile();
        r = ProcessResult(r);
        accumulated |= r;
        // Here only a deletion ends the rescans, whereas Scan stops on any action done.
        if (!Has(r, TARVO_RESULT_CURED) || Has(r, TARVO_RESULT_DELETED)) break;
        if (rescans + 1 >= kMaxCureRescans) {
            r = CureDidNotHold(r, curesBefore);
            accumulated &= ~TARVO_RESULT_CURED;
            // Cleared so that the cured bit taken back by CureDidNotHold is not added again below.
            rescanned = false;
            break;
        }
        rescanned = true;
        PrintObjectLine();
        size = 0;
    }

    const uint32_t result = FinishObject(r, accumulated | r);
    return rescanned ? result | TARVO_RESULT_CURED : result;
}

// For example, with curesBefore at 7 and a count of 10 now, 3 are taken off both the task and the
// total counts. The verdict is then made infected or modification, taken from the found class, or
// infected when there is none.
uint32_t ScanTask::CureDidNotHold(uint32_t r, uint32_t curesBefore) {
    // Every "cured" answer was followed by another finding: nothing was treated.
    const uint32_t cures = TaskStat().cured - curesBefore;
    TaskStat().cured -= cures;
    TotalStat().cured -= cures;
    r &= ~TARVO_RESULT_CURED;
    if (!Has(r, TARVO_RESULT_INFECTED | TARVO_RESULT_MODIFICATION)) {
        const uint32_t bit = ClassBit(foundClass_);
        r |= bit ? bit : TARVO_RESULT_INFECTED;
    }
    PrintText(" - the cure did not hold, left infected");
    return r;
}

// A failed open, or a length of zero or less, leaves the size as it was given.
inline uint64_t ScanTask::OpenObject(const char* path, size_t pathLength, uint64_t size) {
    const int32_t handle = OpenHeldFile(path, pathLength, TARVO_OPEN_READ);
    NoteObject(handle);
    if (size == 0 && handle != -1) {
        const int64_t length = OpenFileLength(handle);
        if (length > 0) size = static_cast<uint64_t>(length);
    }
    return size;
}

// Reports that the engine reads only TARVO_OBJECT_REACH bytes of a larger object, and returns the
// read-error bit for EngineCommand4 to add.
uint32_t ScanTask::NotReached(uint64_t size) {
    PrintObjectLine();
    PrintMessage(" - only the first %u of %llu bytes scanned, the engine reads no further",
                 static_cast<unsigned>(TARVO_OBJECT_REACH), static_cast<unsigned long long>(size));
    EndMessageLine(0);
    return TARVO_RESULT_READ_ERROR;
}

// Pairs with the PushName in Scan and ScanFile: it pops that name and lets the held file go.
// UINT32_MAX from ScanContainer means there is nothing to report. Lines that were left out are
// told only at the top level.
inline uint32_t ScanTask::FinishObject(uint32_t r, uint32_t result) {
    // A container that an action took away is not there to be walked.
    if (Has(r, TARVO_RESULT_CONTAINER) && !Has(r, TARVO_RESULT_MASK_DONE) && !IsStopRequested()) {
        int32_t type = -1;
        const uint32_t c = ScanContainer(r, engine_, &type);
        if (c != UINT32_MAX) {
            r = ReportActionResult(c, type);
            result |= r;
        }
        if (depth_ == 0) TellLeftOutLines();
    }
    if (!Has(r, TARVO_RESULT_MASK_GONE) && Has(r, TARVO_RESULT_INFECTED | TARVO_RESULT_MODIFICATION))
        CountLeftInfected();
    ReleaseHeldFile();
    PopName();
    return result;
}

// noActions_ keeps ApplyAction from acting on a boot record. The cure is asked for only when the
// infected-action word is exactly cure, not merely when it holds the cure bit as in
// EngineCommand4. It counts one sector as scanned and, since FinishObject is not called, pops its
// own name.
uint32_t ScanTask::ScanMemoryObject(const char* name, uintptr_t v1, uint32_t v2, uint32_t v3, uint32_t v4,
                                    uint32_t v5, uint32_t v6) {
    EngineBorrow borrow(*this);
    if (!engine_) return NotScanned(name);
    foundClass_ = -1;
    noActions_ = 1;
    CopyPathBuffer(currentPath_, name ? name : "");
    PushName(name);
    PrintObjectLine();
    uint32_t cure = SettingsWord(kInfectedActionWord) == kActionCure ? 1u : 0u;
    actionLockBusy_ = 0;
    uint32_t r = static_cast<uint32_t>(dispatcher_(EngineContext(), TARVO_CMD_SCAN_BOOT_RECORD, cure,
                                                   SettingsWord(kModeWord), v1, v2, v3, v4, v5, v6));
    CountScanned(TARVO_SECTOR_SIZE, false);
    ReleaseActionLock(this);
    r = WithoutLockVerdict(r);
    r = ProcessResult(r);
    PopName();
    return r;
}

// A clean answer (0) is counted, logged and returned as 0. Otherwise the error texts come first,
// and then the class decides the counting and the actions. Actions run only for an object at depth
// 0 that is neither deleted nor a container, and the counts are given depth_.
uint32_t ScanTask::ProcessResult(uint32_t r) {
    if (r == 0) {
        CountClean(depth_);
        if (LogScanned) {
            // While nothing is logged no piece is kept: they need not be looked up.
            if (LoggingActive()) {
                PrintObjectLine();
                PrintMessagePieces({" - ", MessageText(10)});
            }
            EndMessageLine(0);
        } else {
            ResetMessageBuffer();
        }
        return 0;
    }

    char text[kReportTextSize] = "";
    if (Has(r, TARVO_RESULT_DECOMPRESSION_ERROR | TARVO_RESULT_DECOMPRESSION_FATAL) && !ScanTimeoutFlag) {
        SetErrorText(text, sizeof text, 44);
        CountDecompressionError();
    }
    if (Has(r, TARVO_RESULT_NO_MEMORY_TO_EXTRACT)) {
        SetErrorText(text, sizeof text, 45);
        CountNoMemory();
    }
    if (Has(r, TARVO_RESULT_SPLIT_FILE)) {
        SetErrorText(text, sizeof text, 42);
        CountSplitFile();
        CountSkipped();
    }
    if (Has(r, TARVO_RESULT_PASSWORD_PROTECTED)) {
        SetErrorText(text, sizeof text, 41);
        CountSkipped();
        CountProtected();
    }

    bool nested = depth_ != 0;
    bool deleted = Has(r, TARVO_RESULT_DELETED);
    bool container = Has(r, TARVO_RESULT_CONTAINER);
    switch (foundClass_) {
    case TARVO_CLASS_SUSPICIOUS:
        if (!container) CountSuspicious(depth_);
        if (!deleted && !container && !nested) r |= ActOnSuspicious(r);
        break;
    case TARVO_CLASS_MODIFICATION:
        if (!container) CountModification(depth_);
        if (!deleted && !container && !nested) r |= ActOnIncurable(r, 1);
        break;
    case TARVO_CLASS_INFECTED:
        if (!container) CountInfected(depth_);
        if (!deleted && !container && !nested && !Has(r, TARVO_RESULT_CURED)) r |= ActOnInfected(r);
        break;
    case TARVO_CLASS_ADWARE:
    case TARVO_CLASS_DIALER:
    case TARVO_CLASS_JOKE:
    case TARVO_CLASS_RISKWARE:
    case TARVO_CLASS_HACKTOOL:
        if (!deleted && !container) {
            if (!nested) r |= ClassAction(foundClass_);
            // Relies on the action words following kAdwareActionWord in the order of the class
            // values.
            int word = kAdwareActionWord + (foundClass_ - TARVO_CLASS_ADWARE);
            // When the setting leaves such an object alone, it is counted as ignored and 0 is
            // returned, so the finding is not passed upward. The lock is released here because the
            // common end is not reached.
            if (Has(SettingsWord(word), kActionLeaveAlone)) {
                CountIgnored();
                ReleaseActionLock(this);
                return 0;
            }
            switch (foundClass_) {
            case TARVO_CLASS_ADWARE:
                CountAdware(depth_);
                break;
            case TARVO_CLASS_DIALER:
                CountDialer(depth_);
                break;
            case TARVO_CLASS_JOKE:
                CountJoke(depth_);
                break;
            case TARVO_CLASS_RISKWARE:
                CountRiskware(depth_);
                break;
            default:
                CountHacktool(depth_);
                break;
            }
        }
        break;
    default:
        break;
    }

    if (actionLockBusy_)
        Append(text, sizeof text, "cure put off, the action lock stayed busy: left infected");
    if (Has(r, TARVO_RESULT_CURED) && !Has(r, TARVO_RESULT_DELETED)) {
        Append(text, sizeof text, MessageText(34));
        CountCured();
    }
    // During a time-out a read error is neither reported nor counted; only timeout-like bits add
    // message 137.
    if (ScanTimeoutFlag) {
        if (Has(r, TARVO_RESULT_MASK_TIMEOUT_LIKE)) Append(text, sizeof text, MessageText(137));
    } else if (Has(r, TARVO_RESULT_READ_ERROR)) {
        Append(text, sizeof text, MessageText(39));
        CountReadError();
    }
    if (Has(r, TARVO_RESULT_WRITE_ERROR)) {
        Append(text, sizeof text, MessageText(40));
        CountWriteError();
    }
    if (Has(r, TARVO_RESULT_DELETED)) {
        Append(text, sizeof text, MessageText(36));
        CountDeleted();
    }
    if (Has(r, TARVO_RESULT_RENAMED)) {
        Append(text, sizeof text, MessageText(37));
        CountRenamed();
    }
    if (Has(r, TARVO_RESULT_MOVED)) {
        Append(text, sizeof text, MessageText(35));
        CountMoved();
    }
    if (Has(r, TARVO_RESULT_LEFT_ALONE)) {
        Append(text, sizeof text, MessageText(38));
        CountIgnored();
    }
    if (!ScanTimeoutFlag) {
        if (Has(r, TARVO_RESULT_CRC_ERROR)) {
            Append(text, sizeof text, MessageText(46));
            CountCrcError();
        }
        if (Has(r, TARVO_RESULT_HEADER_CRC_ERROR)) {
            // The header CRC error is written only inside a container but is counted at every
            // depth.
            if (depth_) Append(text, sizeof text, MessageText(47));
            CountCrcError();
        }
    }

    // A plain container answer prints nothing here; text is printed only when some finding set it.
    if (text[0] && r != TARVO_RESULT_CONTAINER) PrintText(text);
    ReleaseActionLock(this);
    return r;
}

void ScanTask::PrintText(const char* text) {
    PrintObjectLine();
    PrintMessage("%s", text);
    EndMessageLine(0);
}

uint32_t ScanTask::ClassAction(int32_t cls) {
    switch (cls) {
    case TARVO_CLASS_ADWARE:
        return ActOnAdware(0);
    case TARVO_CLASS_DIALER:
        return ActOnDialer(0);
    case TARVO_CLASS_JOKE:
        return ActOnJoke(0);
    case TARVO_CLASS_RISKWARE:
        return ActOnRiskware(0);
    case TARVO_CLASS_HACKTOOL:
        return ActOnHacktool(0);
    default:
        return 0;
    }
}

uint32_t ScanTask::ActOnSuspicious(uint32_t r) {
    return r | ApplyAction(SettingsWord(kSuspiciousActionWord), 1);
}
uint32_t ScanTask::ActOnAdware(uint32_t r) {
    return r | ApplyAction(SettingsWord(kAdwareActionWord), 1);
}
uint32_t ScanTask::ActOnDialer(uint32_t r) {
    return r | ApplyAction(SettingsWord(kDialerActionWord), 1);
}
uint32_t ScanTask::ActOnJoke(uint32_t r) {
    return r | ApplyAction(SettingsWord(kJokeActionWord), 1);
}
uint32_t ScanTask::ActOnRiskware(uint32_t r) {
    return r | ApplyAction(SettingsWord(kRiskwareActionWord), 1);
}
uint32_t ScanTask::ActOnHacktool(uint32_t r) {
    return r | ApplyAction(SettingsWord(kHacktoolActionWord), 1);
}

uint32_t ScanTask::ActOnIncurable(uint32_t r, int lock) {
    return r | ApplyAction(SettingsWord(kIncurableActionWord), lock);
}

// An incurable object under a cure-only word goes to the incurable-action word, with lock 0.
// Otherwise the cure bit is dropped: with cure and delete set, an incurable object is deleted.
uint32_t ScanTask::ActOnInfected(uint32_t r) {
    uint32_t word = SettingsWord(kInfectedActionWord);
    if (Has(r, TARVO_RESULT_INCURABLE)) {
        if (word == kActionCure) return ActOnIncurable(r, 0);
        // The cure was tried and failed: what else was asked for applies.
        word &= ~static_cast<uint32_t>(kActionCure);
    }
    return r | ApplyAction(word, 1);
}

// Tries leave alone, rename, move and delete in that order. The first one that reports its own bit
// ends the search; otherwise the last one tried gives the answer, so a failed rename still lets
// move or delete run. A cure mask only restores the mode, since the engine has already done the
// rest.
uint32_t ScanTask::ApplyAction(uint32_t mask, int lock) {
    // Whether the cure would have held is unknown: nothing else is done to the object.
    if (noActions_ || mask == 0 || actionLockBusy_) return 0;
    if (Has(mask, kActionCure)) {
        // The engine cured the object in place.
        RestoreFileMode();
        return 0;
    }
    if (!MayApplyAction(this, mask, lock)) return 0;
    uint32_t answer = 0;
    if (Has(mask, kActionLeaveAlone)) {
        answer = IgnoreObject();
        if (Has(answer, TARVO_RESULT_LEFT_ALONE)) return answer;
    }
    if (Has(mask, kActionRename)) {
        answer = RenameObject();
        if (Has(answer, TARVO_RESULT_RENAMED)) return answer;
    }
    if (Has(mask, kActionMove)) {
        answer = MoveObject(MoveFilesTo, 1);
        if (Has(answer, TARVO_RESULT_MOVED)) return answer;
    }
    if (Has(mask, kActionDelete)) answer = DeleteObject();
    return answer;
}

uint32_t ScanTask::IgnoreObject() {
    return TARVO_RESULT_LEFT_ALONE;
}

// When the file keeps other names, KeepsOtherNames makes this return 0, reporting no action. The
// held name is forgotten before the entry is removed, and Unlink checks again that the entry is
// still the file.
uint32_t ScanTask::DeleteObject() {
    if (IsMemoryObject(currentPath_))
        return HostUnlinkFile(EngineContext(), currentPath_) == 0 ? TARVO_RESULT_DELETED
                                                                  : TARVO_RESULT_WRITE_ERROR;
    // The rest of a mailbox or a disk image is not the object's to lose.
    if (windowPart_) return TARVO_RESULT_WRITE_ERROR;
    ObjectEntry entry;
    if (FindObject(entry) != 0) return TARVO_RESULT_WRITE_ERROR;
    if (KeepsOtherNames(entry, "deleted")) return 0;
    ForgetHeldName(currentPath_);
    return entry.Unlink() == 0 ? TARVO_RESULT_DELETED : TARVO_RESULT_WRITE_ERROR;
}

// The new name is made from the entry's path, which is the link target when a link was followed,
// so the renamed file stays beside the file itself. renamedFrom_ and renamedTo_ let NewNameOf map
// the old path to the name that was chosen.
uint32_t ScanTask::RenameObject() {
    char target[kPathBufSize];
    if (IsMemoryObject(currentPath_)) {
        if (MakeRenamedName(currentPath_, RenameFilesTo, target, sizeof target) != 0 ||
            HostRenameFile(EngineContext(), currentPath_, target) != 0)
            return TARVO_RESULT_WRITE_ERROR;
        return TARVO_RESULT_RENAMED;
    }
    ObjectEntry entry;
    if (FindObject(entry) != 0 ||
        MakeRenamedName(entry.Path().c_str(), RenameFilesTo, target, sizeof target) != 0)
        return TARVO_RESULT_WRITE_ERROR;
    ForgetHeldName(currentPath_);
    std::string chosen;
    if (entry.RenameUnique(target, &chosen) != 0) return TARVO_RESULT_WRITE_ERROR;
    if (savedMode_ != kNoMode) entry.SetMode(static_cast<mode_t>(savedMode_));
    CopyPathBuffer(renamedFrom_, currentPath_);
    CopyPathBuffer(renamedTo_, chosen.c_str());
    return TARVO_RESULT_RENAMED;
}

// Only the most recent rename is known; any other path gives null.
const char* ScanTask::NewNameOf(const char* path) const {
    return path && renamedFrom_[0] && strcmp(renamedFrom_, path) == 0 ? renamedTo_ : nullptr;
}

// Copies a file object through its entry, or a memory object from the host's data, into a new file
// in folder, and returns 0, or -1 with no copy left behind. The new file is made with no
// permission bits. For a file object it then gets the noted mode without the setuid, setgid and
// sticky bits. For example, 40000 bytes are copied as 16384, 16384 and 7232.
int ScanTask::CopyObjectTo(int folder, const char* target, const ObjectEntry* entry) {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    int in = -1;
    if (entry) {
        in = entry->OpenForReading();
        const int64_t length = in >= 0 ? FileSize(in) : -1;
        if (length < 0) {
            if (in >= 0) FileClose(in);
            return -1;
        }
        size = static_cast<uint64_t>(length);
    } else {
        uint32_t length = 0;
        data = GetMemoryFileData(&length, currentPath_);
        // No data with a length of 0 is an empty object and gives an empty copy.
        if (!data && length) return -1;
        size = length;
    }
    int out = -1;
    // Made in the folder that was opened: the names tried all lie in it.
    const auto create = [&out, folder](const char* name) {
        out = FileOpenAt(folder, LastComponentOf(name), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0);
        return out >= 0 ? 0 : -1;
    };
    std::string made;
    if (TryUniqueNames(target, create, &made) != 0) {
        if (in >= 0) FileClose(in);
        return -1;
    }
    // Read by offset: where a handle of the object stands says nothing.
    std::string chunk(kCopyChunk, '\0');
    bool ok = true;
    for (uint64_t copied = 0; ok && copied < size;) {
        const size_t want = size - copied < kCopyChunk ? static_cast<size_t>(size - copied) : kCopyChunk;
        const char* bytes = chunk.data();
        ssize_t got = static_cast<ssize_t>(want);
        if (data)
            bytes = reinterpret_cast<const char*>(data) + copied;
        else
            got = pread(in, &chunk[0], want, static_cast<off_t>(copied));
        // A file that shrank under the copy gives a short one: no move.
        ok = got > 0 && FileWrite(out, bytes, static_cast<size_t>(got)) == got;
        copied += ok ? static_cast<uint64_t>(got) : 0;
    }
    // Bytes added meanwhile would be lost with the original.
    if (ok && in >= 0 && FileSize(in) != static_cast<int64_t>(size)) ok = false;
    if (in >= 0) FileClose(in);
    if (ok && entry && savedMode_ != kNoMode) fchmod(out, static_cast<mode_t>(savedMode_ & 0777));
    if (FileClose(out) != 0) ok = false;
    // made is a path; only its last component names the new file in folder.
    if (!ok) unlinkat(folder, LastComponentOf(made.c_str()), 0);
    return ok ? 0 : -1;
}

// Copies the object into folder, which is expanded and created first, under the object's own last
// component or a free name after it. It then removes the original when unlinkOriginal is set; when
// it is 0, the copy alone reports moved. When the original is to be removed and its file keeps
// other names, 0 is returned before anything is copied.
uint32_t ScanTask::MoveObject(const char* folder, int unlinkOriginal) {
    const bool inMemory = IsMemoryObject(currentPath_);
    // An unreadable file is reported as a read error, not a write error.
    if (!inMemory && access(currentPath_, R_OK) != 0) return TARVO_RESULT_READ_ERROR;
    ObjectEntry entry;
    if (!inMemory && FindObject(entry) != 0) return TARVO_RESULT_WRITE_ERROR;
    if (!inMemory && unlinkOriginal && KeepsOtherNames(entry, "moved")) return 0;
    char dir[kPathBufSize];
    if (!folder || !ExpandPath(folder, dir, 1) || !dir[0] || !MakeDirs(dir)) return TARVO_RESULT_WRITE_ERROR;
    char target[kPathBufSize];
    if (MakeMoveTarget(dir, currentPath_, target) != 0) return TARVO_RESULT_WRITE_ERROR;
    const int into = OpenMoveFolder(dir);
    if (into < 0) return TARVO_RESULT_WRITE_ERROR;
    // A window's object goes with the whole file: the rest of a mailbox, a
    // mail message's envelope.
    const int copied = CopyObjectTo(into, target, inMemory ? nullptr : &entry);
    FileClose(into);
    if (copied != 0) return TARVO_RESULT_WRITE_ERROR;
    if (!unlinkOriginal) return TARVO_RESULT_MOVED;
    ForgetHeldName(currentPath_);
    // Each try goes through Unlink, which checks the entry again, so a file put in the original's
    // place is never removed.
    for (uint32_t attempt = 0; attempt < kUnlinkAttempts; ++attempt) {
        const int32_t removed = inMemory ? HostUnlinkFile(EngineContext(), currentPath_) : entry.Unlink();
        if (removed == 0) return TARVO_RESULT_MOVED;
        usleep(100);
    }
    return TARVO_RESULT_WRITE_ERROR;
}

void ScanTask::PrintObjectLine() {
    // Most objects print no line: the test is kept apart from the frame the line needs.
    if (RecordLineWanted()) PrintWantedObjectLine();
}

// Prints the prefix, then one '>' per container level when archived or packed objects are logged,
// capped at kPathMax, then the names on the stack joined by '/'. For example, "a.zip" and "x.exe"
// at level 1 give '>' and "a.zip/x.exe".
void ScanTask::PrintWantedObjectLine() {
    char prefix[512];
    prefix[0] = '\0';
    if (ObjectLinePrefix) ObjectLinePrefix(prefix, sizeof prefix);
    std::string levels;
    if (LogArchived || LogPacked) levels.assign(containerLevel_ < kPathMax ? containerLevel_ : kPathMax, '>');
    // One name, the usual case, is taken as it is.
    const char* name = objectNameStarts_.empty() ? "" : objectNames_.data();
    std::string joined;
    if (objectNameStarts_.size() > 1) {
        for (size_t start : objectNameStarts_) {
            if (!joined.empty()) joined += '/';
            joined += objectNames_.data() + start;
        }
        name = joined.c_str();
    }
    char text[kNameTextSize];
    PrintRecordPieces({prefix, levels.c_str(), FormatNameText(name, text, sizeof text)});
}

void ScanTask::PrintObjectName() {
    PrintObjectLine();
}

void ScanTask::ClearLine() {
    ConsoleClearLine(0);
}

// These pass the task's settings words to the host; HostMayCure asks the action gate about a cure,
// with lock 1.
uint32_t ScanTask::HostPackerReportWord() {
    return SettingsWord(kPackerReportWord);
}

uint32_t ScanTask::HostArchivesWord() {
    return SettingsWord(kArchivesWord);
}

uint32_t ScanTask::HostMailFilesWord() {
    return SettingsWord(kMailFilesWord);
}

int32_t ScanTask::HostMayCure() {
    return MayApplyAction(this, kActionCure, 1);
}
