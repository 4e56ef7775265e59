// The walk through a container, object by object, under the extraction
// limits; and what becomes of the container once its objects are known.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/alloc.h"
#include "base/logwriter.h"
#include "base/messages.h"
#include "shell/engine/engines.h"
#include "shell/settings/scankeys.h"
#include "shell/scan/scanresult.h"
#include "shell/scan/scanstop.h"
#include "shell/scan/scantask.h"

namespace {

// Size of the message buffer in ReportActionResult; a longer message text is cut to fit by
// snprintf.
constexpr size_t kReportTextSize = 1024;
// Below this the stack guard never passes; above it, this much is kept free.
constexpr uint32_t kStackFloor = 0x20000;
constexpr uint32_t kStackReserve = 0x10000;

// Frees the record with MemFree, matching MemAllocZeroed in ScanContainer, so every return from
// there releases it.
struct RecordFree {
    void operator()(TarvoObjectRecord* record) const { MemFree(record); }
};
using RecordPtr = std::unique_ptr<TarvoObjectRecord, RecordFree>;

// True when any of bits is set in r, not only when all of them are.
bool Has(uint32_t r, uint32_t bits) {
    return (r & bits) != 0;
}

// Records the engine hands out in a row that are alike in everything it
// tells of them (sizes, name, first bytes when asked for): an archive may
// hold a name again (an appended update), but an engine that keeps handing
// out the same object makes no progress. The walk ends there, cut short.
constexpr uint32_t kMaxAlikeInARow = 16;

// What the engine told of the object it handed out last.
struct ObjectKey {
    // False until the first record is taken, so the first record of a walk never counts as alike.
    bool valid = false;
    TarvoObjectRecord record;

    // Compares the whole record byte for byte, header bytes included, so a record repeated under a
    // changed size or name starts the count again.
    bool Same(const TarvoObjectRecord& next) const {
        return valid && std::memcmp(&record, &next, sizeof record) == 0;
    }
    void Take(const TarvoObjectRecord& next) {
        valid = true;
        std::memcpy(&record, &next, sizeof record);
    }
};

// A ratio setting of -1 or below 1 turns the check off.
bool RatioTooHigh(uint32_t unpacked, uint32_t packed) {
    if (MaxCompressionRatio == -1 || MaxCompressionRatio < 1) return false;
    // When a threshold is set, objects whose unpacked size is at most threshold × 1024 bytes are
    // never checked; the sums are done in 64 bits to avoid wrap.
    if (CompressionCheckThreshold != -1 &&
        static_cast<uint64_t>(unpacked) <=
            static_cast<uint64_t>(static_cast<uint32_t>(CompressionCheckThreshold)) * 1024u)
        return false;
    // Integer division with a strict less-than: for ratio 100 and 1,000,000 unpacked bytes, packed
    // 9,999 is too high and packed 10,000 is not.
    return unpacked > packed && packed < unpacked / static_cast<uint32_t>(MaxCompressionRatio);
}

// A limit of -1 turns the check off; any other value is compared with the unpacked size as it
// stands, without the × 1024 used by the threshold.
bool TooLarge(uint32_t unpacked) {
    return MaxFileSizeToExtract != -1 &&
           static_cast<uint64_t>(unpacked) > static_cast<uint64_t>(MaxFileSizeToExtract);
}

void SetText(char* text, size_t size, uint32_t message) {
    std::snprintf(text, size, " - %s", MessageText(message));
}

} // namespace

// The first call records its own frame as the stack base, and later calls measure how far below it
// they run; a frame above the base counts as 0 used.
bool ScanTask::StackGuard() {
    uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (!stackBase_) stackBase_ = here;
    uintptr_t used = stackBase_ > here ? stackBase_ - here : 0;
    // Example: with a budget of 0x40000, the guard passes until 0x30000 bytes are in use.
    if (stackBudget_ > kStackFloor && used < stackBudget_ - kStackReserve) return true;
    PrintMessageAttr(12, "\r\nStack overflow!\r\n");
    EndMessageLine(0);
    return false;
}

bool ScanTask::EndsWalk(uint32_t q) const {
    // A decompression error never ends the walk, even when fatal bits come with it; any other
    // fatal bit, or a pending stop after this object, does.
    if (Has(q, TARVO_RESULT_DECOMPRESSION_ERROR)) return false;
    return Has(q, TARVO_RESULT_MASK_FATAL) || stopAfterThis_;
}

// Opens the engine's current object as a container, walks it when the engine agrees, and closes it
// again. Depth, container level, archive nesting, the filter word and insideArchive_ are raised
// for the walk and restored before returning. The return is UINT32_MAX when there is no engine
// dispatcher, and typeOut stays -1 in that case.
uint32_t ScanTask::ScanContainer(uint32_t r, EngineInstance* engine, int32_t* typeOut) {
    uint32_t savedFilter = Settings().word[kFilterModeWord];
    uint32_t savedInside = insideArchive_;
    if (typeOut) *typeOut = -1;
    insideArchive_ = 0;
    if (!engine || !engine->dispatcher) return UINT32_MAX;
    EngineDispatcher dispatch = engine->dispatcher;
    // The guard is checked before anything is raised, but an overflow still opens with 0 and
    // closes the container; only the result is forced to the no-memory value at the end.
    bool overflow = !StackGuard();
    RecordPtr record(static_cast<TarvoObjectRecord*>(MemAllocZeroed(sizeof(TarvoObjectRecord))));
    if (!record) {
        insideArchive_ = savedInside;
        return TARVO_RESULT_NO_MEMORY_TO_EXTRACT;
    }
    ++depth_;

    char typeName[TARVO_TYPE_NAME_SIZE] = {};
    // The engine may fill the whole buffer, so the last byte is forced to end the text before it
    // is logged.
    int32_t type = dispatch(EngineContext(), TARVO_CMD_CONTAINER_TYPE, typeName);
    typeName[sizeof typeName - 1] = '\0';
    if (LogArchived) {
        PrintObjectName();
        PrintMessage(" - %s %s", MessageText(33), typeName);
        EndMessageLine(0);
    }
    ++containerLevel_;

    bool archive = IsArchiveType(type);
    bool atLimit = false;
    if (archive) {
        insideArchive_ = 1;
        ++archiveNesting_;
        // With MaxArchiveLevel 3, the third archive nested inside another is reported and not
        // opened. A setting below 1 sets no limit.
        atLimit = MaxArchiveLevel >= 1 && archiveNesting_ >= static_cast<uint32_t>(MaxArchiveLevel);
        if (atLimit) {
            PrintObjectLine();
            PrintMessage(" - %s (%d)", MessageText(146), static_cast<int>(archiveNesting_));
            EndMessageLine(0);
            CountNestingLimit();
            scanFlags_ |= kScanFlagNestingLimit;
        }
    }
    if (typeOut) *typeOut = type;

    uint32_t open;
    if (overflow) {
        PrintObjectLine();
        PrintMessage(" - %s", MessageText(45));
        EndMessageLine(0);
        open = 0;
    } else {
        // These types are always opened, with the filter mode word set to 0 for the walk; the
        // saved value is put back after the close.
        switch (type) {
        case 6:
        case 7:
        case 13:
        case 18:
        case 19:
        case 21:
            open = 1;
            Settings().word[kFilterModeWord] = 0;
            break;
        // Mail containers follow the mail-files setting and clear the filter word only when
        // opened.
        case kMailContainerType:
            open = SettingsWord(kMailFilesWord);
            if (open) Settings().word[kFilterModeWord] = 0;
            break;
        // These types are always opened, under the filter mode the request set.
        case 9:
        case 10:
        case 11:
        case 40:
        case 41:
            open = 1;
            break;
        default:
            open = SettingsWord(kArchivesWord);
            break;
        }
        // The nesting limit overrides every case above, including the types that are always
        // opened.
        if (archive && atLimit) open = 0;
    }

    // The open answer is OR-ed into r, and only an answer of 0 leads to the walk; any nonzero
    // answer becomes part of the container's result without walking it.
    uint32_t opened = static_cast<uint32_t>(dispatch(EngineContext(), TARVO_CMD_CONTAINER_OPEN, open));
    uint32_t result = r | opened;
    if (opened == 0) result = WalkContainer(result, record.get(), type);

    Settings().word[kFilterModeWord] = savedFilter;
    --depth_;
    --containerLevel_;
    // The close is sent whether or not the walk ran, after the depth and level are lowered.
    dispatch(EngineContext(), TARVO_CMD_CONTAINER_CLOSE, record.get());
    if (overflow) result = TARVO_RESULT_NO_MEMORY_TO_EXTRACT;
    if (archive) --archiveNesting_;
    insideArchive_ = savedInside;
    return result;
}

// Asks the engine for each object in turn, filters and limits it, then scans it or descends into
// it. It keeps foundClass_ so that a class found inside replaces the container's, while an object
// that finds none gives the earlier class back. The walk ends at abort, a done bit, the end of the
// objects, a repeating engine, or a result that EndsWalk accepts.
uint32_t ScanTask::WalkContainer(uint32_t result, TarvoObjectRecord* record, int32_t type) {
    // An archive may hold objects without end: what the log hears of them is bounded.
    LogLineQuotaScope memberLines(&memberLines_);
    // Kept off the stack: the walk recurses into nested containers.
    auto previous = std::make_unique<ObjectKey>();
    uint32_t alike = 0;
    while (!abort_ && !Has(result, TARVO_RESULT_MASK_DONE)) {
        if (IsStopRequested()) {
            abort_ = 1;
            break;
        }
        // The first bytes of each object are asked for only when filtering by content, since only
        // then does FilterFile use them.
        uint32_t wantHeader =
            Settings().word[kFilterModeWord] == kFilterByContent ? TARVO_OBJECT_HEADER_REQUEST : 0;
        int32_t answer = dispatcher_(EngineContext(), TARVO_CMD_CONTAINER_NEXT, record, wantHeader);
        record->name[sizeof record->name - 1] = '\0';
        if (answer == static_cast<int32_t>(TARVO_RESULT_NO_MORE_OBJECTS)) break;
        // An answer of -1 is treated as a header CRC error for the object.
        uint32_t q = answer == -1 ? TARVO_RESULT_HEADER_CRC_ERROR : static_cast<uint32_t>(answer);
        result |= q;
        // The first record of a run gives 0, so the walk stops at the 17th identical record in a
        // row, when the count reaches 16.
        alike = previous->Same(*record) ? alike + 1 : 0;
        previous->Take(*record);
        if (alike >= kMaxAlikeInARow) {
            // What follows in the container was never seen: never "Ok".
            int32_t kept = foundClass_;
            foundClass_ = -1;
            PushName(record->name);
            result |= ProcessResult(TARVO_RESULT_READ_ERROR);
            PopName();
            foundClass_ = kept;
            break;
        }

        if (q != 0) {
            // The object's own failure: the class found before it is not its.
            int32_t kept = foundClass_;
            foundClass_ = -1;
            PushName(record->name);
            PrintObjectLine();
            ProcessResult(q);
            PopName();
            foundClass_ = kept;
            if (EndsWalk(q)) break;
            continue;
        }

        uint32_t unpacked = record->unpacked_size;
        uint32_t packed = record->packed_size;
        // No more than the object's own size is passed: a 10-byte object gives FilterFile 10
        // header bytes, not the whole buffer.
        size_t headerLen = unpacked < sizeof record->header ? unpacked : sizeof record->header;
        // Filtering, the size limit and the ratio limit are applied in that order, and each
        // skipped object is counted and flagged without being scanned.
        nameNotPrinted_ = 1;
        if (!FilterFile(record->name, unpacked, wantHeader ? record->header : nullptr,
                        wantHeader ? headerLen : 0)) {
            CountSkipped();
            scanFlags_ |= kScanFlagFiltered;
            continue;
        }
        if (TooLarge(unpacked)) {
            PushName(record->name);
            PrintObjectLine();
            PrintMessage(" - %s", MessageText(43));
            EndMessageLine(0);
            PopName();
            CountTooLarge();
            scanFlags_ |= kScanFlagTooLarge;
            continue;
        }
        if (RatioTooHigh(unpacked, packed)) {
            PushName(record->name);
            PrintObjectLine();
            PrintMessage(" - %s (%u : %u)", MessageText(107), unpacked, packed);
            EndMessageLine(0);
            PopName();
            CountCompressionRatio();
            scanFlags_ |= kScanFlagRatioTooHigh;
            continue;
        }

        PushName(record->name);
        PrintObjectLine();
        // foundClass_ is cleared before the scan so that memberClass shows only what this object's
        // scan found.
        SetLimit();
        int32_t kept = foundClass_;
        uint32_t level = containerLevel_;
        foundClass_ = -1;
        q = static_cast<uint32_t>(
            dispatcher_(EngineContext(), TARVO_CMD_CONTAINER_SCAN, record, SettingsWord(kModeWord)));
        int32_t memberClass = foundClass_;
        // A stop during the scan leaves the object uncounted. Under the scan timeout, stopped_ is
        // cleared, presumably so the timeout stays the reason reported. Both the name and the
        // class are restored before breaking.
        if (IsStopRequested()) {
            if (ScanTimeoutFlag) stopped_ = 0;
            abort_ = 1;
            PopName();
            containerLevel_ = level;
            if (memberClass == -1) foundClass_ = kept;
            break;
        }
        // Containers are counted as scanned here too, before their own objects are walked.
        CountScanned(unpacked, true);

        if (q != TARVO_RESULT_CONTAINER) {
            // Stop-on-first-infected does not apply while a mail walk is active.
            if (StopOnFirstInfected && Has(q, TARVO_RESULT_INFECTED | TARVO_RESULT_MODIFICATION) &&
                !MailWalkActive)
                stopAfterThis_ = 1;
            result |= ProcessResult(q);
            if (ScanTimeoutFlag && Has(q, TARVO_RESULT_MASK_TIMEOUT_LIKE)) abort_ = 1;
        } else {
            // A class the engine found on the nested container itself is reported before its
            // objects are walked.
            uint32_t bit = memberClass == TARVO_CLASS_INFECTED       ? TARVO_RESULT_INFECTED
                           : memberClass == TARVO_CLASS_MODIFICATION ? TARVO_RESULT_MODIFICATION
                           : memberClass == TARVO_CLASS_SUSPICIOUS   ? TARVO_RESULT_SUSPICIOUS
                                                                     : 0;
            if (bit) result |= ProcessResult(bit);
            // objectSize_ holds the nested container's unpacked size during its walk and is put
            // back afterwards.
            uint64_t size = objectSize_;
            objectSize_ = unpacked;
            uint32_t c = ScanContainer(TARVO_RESULT_CONTAINER, engine_, nullptr);
            // A nested walk that returns UINT32_MAX because there is no engine adds nothing to the
            // result.
            if (c != UINT32_MAX) result |= ReportActionResult(c, type);
            objectSize_ = size;
        }
        PopName();
        containerLevel_ = level;
        if (memberClass == -1) foundClass_ = kept;
        if (EndsWalk(q)) break;
    }
    return result;
}

void ScanTask::TellLeftOutLines() {
    // Only the lines left out since the last report are told. For example, with 250 left out and
    // 200 told before, it prints 50 and records 250.
    const size_t leftOut = memberLines_.leftOut - leftOutTold_;
    if (leftOut == 0) return;
    leftOutTold_ = memberLines_.leftOut;
    PrintObjectLine();
    PrintMessage(" - %lu more lines about the objects inside left out (at most %lu a request)",
                 static_cast<unsigned long>(leftOut), static_cast<unsigned long>(memberLines_.limit));
    EndMessageLine(0);
}

// Logs and counts the outcome of a container's walk and, for a top-level container with a finding
// and no done bit, applies the container action. Each later SetText overwrites the text, so only
// the last matching message is printed, although every count still runs.
uint32_t ScanTask::ReportActionResult(uint32_t c, int32_t type) {
    if (c == UINT32_MAX) return c;
    if (!Has(c, TARVO_RESULT_CONTAINER)) return c;
    char text[kReportTextSize] = "";
    // Only a result that is exactly the container bit counts as clean, and not when the scan
    // timeout is set.
    if (c == TARVO_RESULT_CONTAINER && !ScanTimeoutFlag) {
        CountClean(depth_);
        if (LogScanned) SetText(text, sizeof text, 10);
    }
    if (Has(c, TARVO_RESULT_PASSWORD_PROTECTED)) {
        CountSkipped();
        if (LogScanned) SetText(text, sizeof text, 41);
        CountProtected();
    }
    if (Has(c, TARVO_RESULT_INFECTED | TARVO_RESULT_MODIFICATION | TARVO_RESULT_SUSPICIOUS) &&
        !Has(c, TARVO_RESULT_MASK_DONE) && depth_ == 0) {
        // UINT32_MAX from the action leaves the text as it is; a timeout-like answer under the
        // scan timeout replaces any other outcome.
        uint32_t a = ActOnInfectedContainer(type);
        if (a == UINT32_MAX) {
        } else if (ScanTimeoutFlag && Has(a, TARVO_RESULT_MASK_TIMEOUT_LIKE)) {
            SetText(text, sizeof text, 137);
        } else {
            if (Has(a, TARVO_RESULT_READ_ERROR)) {
                SetText(text, sizeof text, 39);
                CountReadError();
            }
            if (Has(a, TARVO_RESULT_WRITE_ERROR)) {
                SetText(text, sizeof text, 40);
                CountWriteError();
            }
            // A delete adds its bit to c, as a move does below; a rename leaves c unchanged.
            if (Has(a, TARVO_RESULT_DELETED)) {
                c |= TARVO_RESULT_DELETED;
                SetText(text, sizeof text, 36);
                CountDeleted();
            } else if (Has(a, TARVO_RESULT_RENAMED)) {
                SetText(text, sizeof text, 37);
                CountRenamed();
            } else if (Has(a, TARVO_RESULT_MOVED)) {
                // Moved away, the container is no longer left infected.
                c |= TARVO_RESULT_MOVED;
                SetText(text, sizeof text, 35);
                CountMoved();
            } else if (Has(a, TARVO_RESULT_LEFT_ALONE)) {
                SetText(text, sizeof text, 38);
                CountIgnored();
            }
        }
    }
    if (text[0]) {
        PrintObjectLine();
        PrintMessage("%s", text);
        EndMessageLine(0);
    }
    return c;
}

// Returns 0 when the configured action is not destructive or the target is refused. Otherwise it
// tries rename, then move, then delete, stopping at the first that reports success; when none
// succeeds, the last answer tried is returned.
uint32_t ScanTask::ActOnInfectedContainer(int32_t type) {
    if (!IsContainerActionDestructive(type)) return 0;
    uint32_t word = SettingsWord(ContainerActionWordFor(type));
    if (!MayActOnObject(word)) return 0;
    uint32_t answer = 0;
    // The request builds the word by OR-ing action bits: each is tried.
    if (Has(word, kActionRename)) {
        answer = RenameObject();
        if (Has(answer, TARVO_RESULT_RENAMED)) return answer;
    }
    if (Has(word, kActionMove)) {
        answer = MoveObject(MoveFilesTo, 1);
        if (Has(answer, TARVO_RESULT_MOVED)) return answer;
    }
    if (Has(word, kActionDelete) && (HasOwnContainerAction(type) || EnableDeleteArchiveAction))
        answer = DeleteObject();
    return answer;
}

// The delete condition matches ActOnInfectedContainer, so a container counted as destructive here
// is one that can actually be acted on there.
bool ScanTask::IsContainerActionDestructive(int32_t type) {
    uint32_t word = SettingsWord(ContainerActionWordFor(type));
    if (Has(word, kActionRename | kActionMove)) return true;
    return Has(word, kActionDelete) && (HasOwnContainerAction(type) || EnableDeleteArchiveAction);
}
