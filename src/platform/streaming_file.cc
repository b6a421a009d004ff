#include "platform/streaming_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/thread.h"

namespace vellora::platform {
namespace {

// O_DIRECT wants buffers, offsets and lengths on the device's block boundaries; a page covers
// every block size in use.
constexpr size_t kAlignment = 4096;
static_assert(kStreamingPieceBytes % kAlignment == 0);

struct FreeDeleter {
  void operator()(uint8_t* bytes) const { std::free(bytes); }
};
using PieceBytes = std::unique_ptr<uint8_t, FreeDeleter>;

PieceBytes NewPiece() {
  void* bytes = nullptr;
  if (::posix_memalign(&bytes, kAlignment, kStreamingPieceBytes) != 0) return nullptr;
  return PieceBytes(static_cast<uint8_t*>(bytes));
}

class StreamingFile : public WritableFile {
 public:
  StreamingFile(int fd, std::string path, bool direct)
      : fd_(fd), path_(std::move(path)), direct_(direct) {}

  ~StreamingFile() override {
    Stop();
    if (fd_ >= 0) ::close(fd_);
  }

  Status Append(const void* data, size_t size) override {
    if (Status failed = Failed(); !failed.ok()) return failed;
    const auto* in = static_cast<const uint8_t*>(data);
    while (size > 0) {
      if (!pieces_[current_] && !(pieces_[current_] = NewPiece())) {
        return Status::FromErrno(ENOMEM, "write " + path_);
      }
      const size_t take = std::min(size, kStreamingPieceBytes - fill_);
      std::memcpy(pieces_[current_].get() + fill_, in, take);
      fill_ += take;
      in += take;
      size -= take;
      if (fill_ == kStreamingPieceBytes) {
        if (Status handed = HandOver(); !handed.ok()) return handed;
      }
    }
    return Status::Ok();
  }

  Status Sync() override {
    if (Status tail = WriteTail(); !tail.ok()) return tail;
    if (::fsync(fd_) != 0) return Status::FromErrno(errno, "fsync " + path_);
    return Status::Ok();
  }

  Status Close() override {
    Status tail = fd_ >= 0 ? WriteTail() : Status::Ok();
    Stop();
    const int fd = fd_;
    fd_ = -1;
    // The descriptor is gone whatever close reports, so it is never retried.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR && tail.ok()) {
      return Status::FromErrno(errno, "close " + path_);
    }
    return tail;
  }

 private:
  // The first failure of the writing thread, which stays.
  Status Failed() {
    std::lock_guard lock(mutex_);
    return error_;
  }

  // The current piece is full: the writing thread takes it, and the other piece becomes the
  // current one once the writing thread is done with it.
  Status HandOver() {
    if (!writer_.running()) {
      writer_.Start("Stream writer", [this](std::stop_token) { Run(); });
    }
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return pending_ == nullptr; });
    if (!error_.ok()) return error_;
    pending_ = pieces_[current_].get();
    pending_offset_ = offset_;
    work_.notify_one();
    lock.unlock();
    offset_ += kStreamingPieceBytes;
    fill_ = 0;
    current_ ^= 1;
    return Status::Ok();
  }

  // Waits for the piece being written, then writes what is gathered through the page cache
  // (its length need not be aligned).
  Status WriteTail() {
    {
      std::unique_lock lock(mutex_);
      idle_.wait(lock, [this] { return pending_ == nullptr; });
      if (!error_.ok()) return error_;
    }
    if (fill_ == 0) return Status::Ok();
    if (direct_) DropDirect();
    Status written = WriteAt(pieces_[current_].get(), fill_, offset_);
    if (!written.ok()) {
      std::lock_guard lock(mutex_);
      error_ = written;
      return written;
    }
    offset_ += fill_;
    fill_ = 0;
    return Status::Ok();
  }

  void DropDirect() {
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_DIRECT);
    direct_ = false;
  }

  Status WriteAt(const uint8_t* bytes, size_t size, uint64_t offset) {
    while (size > 0) {
      const ssize_t n = ::pwrite(fd_, bytes, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EINVAL && direct_) {
        // The file system took O_DIRECT at open but refuses it here: write through the cache.
        DropDirect();
        continue;
      }
      if (n < 0) return Status::FromErrno(errno, "write " + path_);
      if (n == 0) return Status::FromErrno(EIO, "write " + path_);
      bytes += n;
      size -= static_cast<size_t>(n);
      offset += static_cast<uint64_t>(n);
      // A short direct write leaves the rest off the block boundaries.
      if (size > 0 && direct_) DropDirect();
    }
    return Status::Ok();
  }

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return pending_ != nullptr || stopping_; });
      if (pending_ == nullptr) return;
      const uint8_t* bytes = pending_;
      const uint64_t offset = pending_offset_;
      lock.unlock();
      Status written = WriteAt(bytes, kStreamingPieceBytes, offset);
      // Through the cache the disk starts at once as well, so that the sync at the end waits
      // only for the tail. Advisory: an error shows in the sync.
      if (written.ok() && !direct_) {
        ::sync_file_range(fd_, static_cast<off_t>(offset), kStreamingPieceBytes,
                          SYNC_FILE_RANGE_WRITE);
      }
      lock.lock();
      if (!written.ok() && error_.ok()) error_ = written;
      pending_ = nullptr;
      idle_.notify_all();
    }
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    writer_.Join();
  }

  int fd_;
  const std::string path_;
  // Whether pieces go with O_DIRECT. Changed by the writing thread only while it holds a piece
  // and by the caller only while no piece is pending, so never by both at once.
  bool direct_;
  PieceBytes pieces_[2];
  int current_ = 0;      // the piece the caller fills
  size_t fill_ = 0;      // its bytes
  uint64_t offset_ = 0;  // where it starts in the file

  std::mutex mutex_;
  std::condition_variable work_;  // a piece to write, or the end
  std::condition_variable idle_;  // the piece was written
  const uint8_t* pending_ = nullptr;  // GUARDED_BY(mutex_): the piece being written
  uint64_t pending_offset_ = 0;       // GUARDED_BY(mutex_)
  Status error_;                      // GUARDED_BY(mutex_)
  bool stopping_ = false;             // GUARDED_BY(mutex_)
  Thread writer_;  // last: joined before the fields above go
};

}  // namespace

std::unique_ptr<WritableFile> MakeStreamingFile(int fd, std::string path, bool direct) {
  return std::make_unique<StreamingFile>(fd, std::move(path), direct);
}

}  // namespace vellora::platform
