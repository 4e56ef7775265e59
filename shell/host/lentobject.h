// The object of a request that the request road opened itself, once, for the span of its scan: the
// host's opens of its name for reading answer that descriptor, and their closes leave it open. What
// is scanned is then the file that was opened and checked, whatever the name leads to meanwhile.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

// Lends fd, open for reading on name, with its status st (from fstat): the request road keeps it and
// closes it after EndObjectLoan.
void LendObject(const char* name, int32_t fd, const struct stat& st);
// No object is lent any more; its descriptor is left to the lender.
void EndObjectLoan();

// The lent descriptor, or -1.
extern int32_t LentHandle;
// The lent descriptor when name (of length characters, strlen) is the lent object's, else -1.
int32_t LentHandleFor(const char* name, size_t length);
// The status of the lent object when handle is its descriptor (asked of the descriptor again once the
// object may have changed): true, else false.
bool LentHandleStat(int32_t handle, struct stat* st);
// The same by name.
bool LentObjectStat(const char* name, struct stat* st);
// The first size bytes of the lent file, read by the lender just now (whole: they are all of it); the
// bytes stay the lender's until the loan ends. Reads of the lent descriptor inside them take no call
// until the object may have changed.
void LendObjectHead(const uint8_t* head, size_t size, bool whole);
// Copies length bytes at offset of the lent file from its head into buffer: their number (fewer at the
// end of a whole file), or -1 when the head does not hold them.
int64_t ReadLentHead(int64_t offset, void* buffer, size_t length);
// The lent object may have changed (its hold ended, or it was written or cut): its status is asked of
// its descriptor again before it is used, and its head answers no more reads.
void LentObjectMayHaveChanged();
