#pragma once

// A file system that fails chosen calls, for tests that show what a failing disk does: the
// n-th write, sync, close, rename... of files under a path prefix (a disk's folder) fails with
// a chosen error number, once or from then on. Everything else goes to the real file system.
// Installed for the life of a ScopedFaultFileSystem.

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace vellora::testing {

enum class FileOp {
  kCreate,
  kWrite,
  kSync,
  kClose,
  kRename,
  kLink,
  kRemove,
  kSyncFolder,
  kSyncVolume
};

struct Fault {
  FileOp op = FileOp::kWrite;
  std::string path_prefix;  // calls on paths that start with it (a rename: either path)
  int nth = 1;              // the n-th such call fails, counting from 1
  bool sticky = false;      // and every later one: a disk that stays broken
  int error = EIO;
};

class FaultFileSystem : public platform::FileSystem {
 public:
  explicit FaultFileSystem(platform::FileSystem& base) : base_(base) {}

  void Inject(Fault fault) {
    std::lock_guard lock(mutex_);
    rules_.push_back({std::move(fault), 0});
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    rules_.clear();
  }
  // With `skip` the syncs of files, folders and volumes do nothing: for tests that store many
  // jobs and do not look at what a power cut would leave.
  void SkipSyncs(bool skip) {
    std::lock_guard lock(mutex_);
    skip_syncs_ = skip;
  }
  // How many injected failures happened so far.
  int failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
  }

  Status NewWritableFile(const std::string& path, platform::WriteMode mode,
                         std::unique_ptr<platform::WritableFile>* file) override {
    if (Status s = Check(FileOp::kCreate, path); !s.ok()) return s;
    std::unique_ptr<platform::WritableFile> real;
    Status s = base_.NewWritableFile(path, mode, &real);
    if (s.ok()) *file = std::make_unique<Writable>(*this, path, std::move(real));
    return s;
  }
  std::optional<std::string> ReadFile(const std::string& path, size_t max_bytes) override {
    return base_.ReadFile(path, max_bytes);
  }
  std::optional<std::string> ReadFileAt(const std::string& path, uint64_t offset,
                                        size_t size) override {
    return base_.ReadFileAt(path, offset, size);
  }
  std::optional<platform::MappedFile> MapFile(const std::string& path) override {
    return base_.MapFile(path);
  }
  std::optional<platform::FileInfo> Stat(const std::string& path, bool follow_links) override {
    return base_.Stat(path, follow_links);
  }
  std::vector<platform::DirEntry> ListDirectory(const std::string& folder,
                                                const std::string& pattern) override {
    return base_.ListDirectory(folder, pattern);
  }
  std::optional<std::string> RealPath(const std::string& path) override {
    return base_.RealPath(path);
  }
  Status RemoveFile(const std::string& path) override {
    if (Status s = Check(FileOp::kRemove, path); !s.ok()) return s;
    return base_.RemoveFile(path);
  }
  Status RenameFile(const std::string& from, const std::string& to) override {
    if (Status s = Check(FileOp::kRename, from, to); !s.ok()) return s;
    return base_.RenameFile(from, to);
  }
  Status LinkFile(const std::string& from, const std::string& to) override {
    if (Status s = Check(FileOp::kLink, from, to); !s.ok()) return s;
    return base_.LinkFile(from, to);
  }
  Status MakeDirectory(const std::string& path) override { return base_.MakeDirectory(path); }
  Status RemoveDirectory(const std::string& path) override { return base_.RemoveDirectory(path); }
  Status SyncFolderOf(const std::string& path) override {
    if (Status s = Check(FileOp::kSyncFolder, path); !s.ok()) return s;
    return SyncsSkipped() ? Status::Ok() : base_.SyncFolderOf(path);
  }
  Status SyncVolume(const std::string& folder) override {
    if (Status s = Check(FileOp::kSyncVolume, folder); !s.ok()) return s;
    return SyncsSkipped() ? Status::Ok() : base_.SyncVolume(folder);
  }

 private:
  class Writable : public platform::WritableFile {
   public:
    Writable(FaultFileSystem& owner, std::string path, std::unique_ptr<WritableFile> real)
        : owner_(owner), path_(std::move(path)), real_(std::move(real)) {}
    Status Append(const void* data, size_t size) override {
      if (Status s = owner_.Check(FileOp::kWrite, path_); !s.ok()) return s;
      return real_->Append(data, size);
    }
    Status Sync() override {
      if (Status s = owner_.Check(FileOp::kSync, path_); !s.ok()) return s;
      return owner_.SyncsSkipped() ? Status::Ok() : real_->Sync();
    }
    Status Close() override {
      // The real file is closed either way, as a failed close leaves no descriptor behind.
      Status real = real_->Close();
      if (Status s = owner_.Check(FileOp::kClose, path_); !s.ok()) return s;
      return real;
    }

   private:
    FaultFileSystem& owner_;
    std::string path_;
    std::unique_ptr<WritableFile> real_;
  };

  struct Rule {
    Fault fault;
    int seen;
  };

  bool SyncsSkipped() const {
    std::lock_guard lock(mutex_);
    return skip_syncs_;
  }

  static bool Under(const std::string& path, const std::string& prefix) {
    return path.compare(0, prefix.size(), prefix) == 0;
  }

  Status Check(FileOp op, const std::string& path, const std::string& other = "") {
    std::lock_guard lock(mutex_);
    for (Rule& rule : rules_) {
      const Fault& f = rule.fault;
      if (f.op != op) continue;
      if (!Under(path, f.path_prefix) && (other.empty() || !Under(other, f.path_prefix))) continue;
      ++rule.seen;
      if (rule.seen == f.nth || (f.sticky && rule.seen > f.nth)) {
        ++failures_;
        return Status::FromErrno(f.error, "injected fault on " + path);
      }
    }
    return Status::Ok();
  }

  platform::FileSystem& base_;
  mutable std::mutex mutex_;
  std::vector<Rule> rules_;  // GUARDED_BY(mutex_)
  int failures_ = 0;         // GUARDED_BY(mutex_)
  bool skip_syncs_ = false;  // GUARDED_BY(mutex_)
};

// Puts a FaultFileSystem in place of the process's file system while it lives.
class ScopedFaultFileSystem {
 public:
  ScopedFaultFileSystem() : fs_(platform::PosixFileSystem()) {
    previous_ = platform::SetFileSystem(&fs_);
  }
  ~ScopedFaultFileSystem() { platform::SetFileSystem(previous_); }
  ScopedFaultFileSystem(const ScopedFaultFileSystem&) = delete;
  ScopedFaultFileSystem& operator=(const ScopedFaultFileSystem&) = delete;

  FaultFileSystem* operator->() { return &fs_; }
  FaultFileSystem& get() { return fs_; }

 private:
  FaultFileSystem fs_;
  platform::FileSystem* previous_;
};

}  // namespace vellora::testing
