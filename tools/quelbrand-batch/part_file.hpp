// Outputs that appear only when complete. Each output is written to a fixed temporary name
// beside it (".NAME.part"), held under an exclusive flock(2) for the whole write, and renamed
// over the final name only once written and flushed. A second run writing the same output
// finds the temporary locked and stops; one left behind by a killed run is unlocked and is
// taken over. Interrupts (SIGINT, SIGTERM) are turned into a flag the processing loops poll,
// so the temporaries are removed on the way out.
#pragma once

#include <string>

#include "base/error.hpp"

namespace quelbrand_batch {

inline const base::Error ErrBusy = base::Error::New("being written by another run");
inline const base::Error ErrInterrupted = base::Error::New("interrupted");

// The temporary name used for `path`: ".NAME.part" in the same folder.
std::string PartPathFor(const std::string& path);

class PartFile {
 public:
  PartFile() = default;
  ~PartFile();  // not committed: the temporary is removed
  PartFile(PartFile&& o) noexcept;
  PartFile& operator=(PartFile&& o) noexcept;

  // Creates or takes over the temporary of `finalPath`, locked and empty; "-" is standard
  // output, written out on Commit. Any thread.
  static base::Result<PartFile> Begin(const std::string& finalPath);

  int Fd() const noexcept { return fd_; }
  const std::string& PartPath() const noexcept { return part_; }
  const std::string& FinalPath() const noexcept { return final_; }

  // Flushes the temporary to disk and renames it over the final name.
  base::Status Commit();
  // Removes the temporary now.
  void Abandon() noexcept;

 private:
  int fd_ = -1;
  bool toStdout_ = false;
  std::string part_, final_;
};

// SIGINT and SIGTERM set a flag instead of ending the process. Main thread, once.
void InstallInterruptHandlers();
// The signal received (SIGINT or SIGTERM), 0 if none. Any thread.
int InterruptSignal() noexcept;

}  // namespace quelbrand_batch
