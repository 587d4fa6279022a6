// Counts the global operator new calls of the binary that links this, which replaces it (and
// the matching operator delete) with a counting one. The sanitizers leave a program's own
// operator new in place, so this works under them too.
#pragma once

namespace testsupport::newops {

// Any thread: counting on or off; the count is kept in between.
void Start() noexcept;
void Stop() noexcept;

// The calls counted since the last Take; the count starts again from zero.
long Take() noexcept;

}  // namespace testsupport::newops
