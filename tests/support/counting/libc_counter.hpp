// Counts the heap and lock calls of the whole process, loaded modules included: linking this
// replaces the C library's allocation functions (malloc and its family, free) and the pthread
// mutex and reader/writer lock entry points with counting ones. A module resolves them through
// the dynamic linker, so the binary must export them (link it with -rdynamic).
//
// Not for the sanitizers: their runtimes replace the allocation functions themselves.
#pragma once

namespace testsupport::libc {

struct Counts {
  long allocations = 0;  // malloc-family calls and frees of a non-null pointer
  long locks = 0;        // mutex and reader/writer lock acquisitions, tries included
};

// Any thread: counting on or off; the counts are kept in between.
void Start() noexcept;
void Stop() noexcept;

// What was counted since the last Take; the counts start again from zero.
Counts Take() noexcept;

}  // namespace testsupport::libc
