/*
 * Carries an output from a locked temporary to its final name, or to standard output. Begin hands
 * back a PartFile owning an open descriptor, the caller writes through Fd(), and then either
 * Commit publishes the data or Abandon, also run by the destructor, discards it. The descriptor is
 * the shared state: -1 means nothing is owned, so cleanup after a commit or a move does nothing.
 * Separately, a signal handler records the last signal in an atomic that InterruptSignal reads.
 */
#include "tools/quelbrand-batch/part_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/format.hpp"

namespace quelbrand_batch {

namespace fs = std::filesystem;

namespace {

std::atomic<int> gSignal{0};

void OnSignal(int sig) { gSignal.store(sig, std::memory_order_relaxed); }

}  // namespace

std::string PartPathFor(const std::string& path) {
  // "out/a.wav" gives "out/.a.wav.part". Staying in the same folder lets Commit use rename, which
  // cannot cross filesystems.
  const fs::path p(path);
  return (p.parent_path() / ("." + p.filename().string() + ".part")).string();
}

PartFile::~PartFile() { Abandon(); }

PartFile::PartFile(PartFile&& o) noexcept
    : fd_(o.fd_), toStdout_(o.toStdout_), part_(std::move(o.part_)), final_(std::move(o.final_)) {
  // The source must give up the descriptor, or its destructor would unlink the temporary and close
  // it under the new owner.
  o.fd_ = -1;
}

PartFile& PartFile::operator=(PartFile&& o) noexcept {
  if (this != &o) {
    // Whatever this object still holds is discarded first; the self-check above keeps a self-move
    // from deleting its own temporary.
    Abandon();
    fd_ = o.fd_;
    toStdout_ = o.toStdout_;
    part_ = std::move(o.part_);
    final_ = std::move(o.final_);
    o.fd_ = -1;
  }
  return *this;
}

base::Result<PartFile> PartFile::Begin(const std::string& finalPath) {
  PartFile f;
  f.final_ = finalPath;
  if (finalPath == "-") {
    // Standard output: written to an unnamed file first (libsndfile cannot write most types
    // to a pipe), copied out once complete.
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/quelbrand-stdout-XXXXXX";
    // mkstemp overwrites the X's in place, hence the writable data() pointer.
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
      return base::Fail(base::Errorf("standard output: cannot make a temporary file: %s", std::strerror(errno)));
    ::unlink(path.c_str());
    f.fd_ = fd;
    f.toStdout_ = true;
    return f;
  }
  f.part_ = PartPathFor(finalPath);
  // The lock lives on the inode: after taking it, make sure the name still leads to the
  // same file (a run that just finished has renamed it away), else start over.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // No O_TRUNC here: the file may belong to a run still writing it, so emptying waits until the
    // lock is held.
    const int fd = ::open(f.part_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return base::Fail(base::Errorf("create %q: %s", finalPath, std::strerror(errno)));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Saved before close, which may change errno.
      const int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK)
        return base::Fail(base::Errorf("%q: %w: another quelbrand-batch holds %q", finalPath, ErrBusy, f.part_));
      return base::Fail(base::Errorf("lock %q: %s", f.part_, std::strerror(err)));
    }
    struct stat byFd{}, byName{};
    if (::fstat(fd, &byFd) == 0 && ::stat(f.part_.c_str(), &byName) == 0 && byFd.st_ino == byName.st_ino &&
        byFd.st_dev == byName.st_dev) {
      // A temporary taken over may hold old data; without this, a shorter new output would keep
      // the old tail.
      if (::ftruncate(fd, 0) != 0) {
        const int err = errno;
        ::unlink(f.part_.c_str());
        ::close(fd);
        return base::Fail(base::Errorf("truncate %q: %s", f.part_, std::strerror(err)));
      }
      f.fd_ = fd;
      return f;
    }
    ::close(fd);
  }
  return base::Fail(base::Errorf("%q: %w: its temporary keeps changing", finalPath, ErrBusy));
}

base::Status PartFile::Commit() {
  if (fd_ < 0) return base::Fail(base::Errorf("commit %q: nothing written", final_));
  if (toStdout_) {
    ::lseek(fd_, 0, SEEK_SET);
    std::vector<char> buf(1 << 20);
    for (;;) {
      const ssize_t got = ::read(fd_, buf.data(), buf.size());
      if (got == 0) break;
      if (got < 0 && errno == EINTR) continue;
      // write may accept only part of the buffer: with 1000 bytes read and 600 written, the next
      // pass sends the 400 from offset 600.
      for (ssize_t put = 0; got > 0 && put < got;) {
        const ssize_t n = ::write(STDOUT_FILENO, buf.data() + put, static_cast<size_t>(got - put));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          const int err = errno;
          Abandon();
          return base::Fail(base::Errorf("standard output: %s", std::strerror(err)));
        }
        put += n;
      }
      if (got < 0) {
        const int err = errno;
        Abandon();
        return base::Fail(base::Errorf("standard output: reading back: %s", std::strerror(err)));
      }
    }
    ::close(fd_);
    fd_ = -1;
    return {};
  }
  // Flushed before the rename, so the final name does not replace an older output with data that
  // never reached the disk.
  if (::fsync(fd_) != 0) {
    const int err = errno;
    Abandon();
    return base::Fail(base::Errorf("flush %q: %s", part_, std::strerror(err)));
  }
  // Renamed while still locked, so no other run can take the temporary over in between.
  if (::rename(part_.c_str(), final_.c_str()) != 0) {
    const int err = errno;
    Abandon();
    return base::Fail(base::Errorf("rename %q to %q: %s", part_, final_, std::strerror(err)));
  }
  ::close(fd_);
  fd_ = -1;
  return {};
}

void PartFile::Abandon() noexcept {
  if (fd_ < 0) return;
  if (!toStdout_) ::unlink(part_.c_str());  // before unlocking: nobody else can be using this name now
  ::close(fd_);
  fd_ = -1;
}

void InstallInterruptHandlers() {
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  // Interrupted calls such as read and write resume where the system allows it, so loops notice a
  // signal only by polling InterruptSignal.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

int InterruptSignal() noexcept { return gSignal.load(std::memory_order_relaxed); }

}  // namespace quelbrand_batch
