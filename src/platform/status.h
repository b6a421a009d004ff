#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace vellora {

// The result of an operation whose outcome is ours to design: success, or a named kind of
// failure with a short message for the log.
class Status {
 public:
  // kNoSpace: the volume is full (or the quota used up); the disk itself is sound.
  enum class Kind { kOk, kNotFound, kIoError, kCorruption, kInvalidArgument, kNoSpace };

  Status() = default;
  static Status Ok() { return Status(); }
  static Status NotFound(std::string msg) { return Status(Kind::kNotFound, std::move(msg)); }
  static Status IoError(std::string msg) { return Status(Kind::kIoError, std::move(msg)); }
  static Status Corruption(std::string msg) { return Status(Kind::kCorruption, std::move(msg)); }
  static Status InvalidArgument(std::string msg) {
    return Status(Kind::kInvalidArgument, std::move(msg));
  }
  static Status NoSpace(std::string msg) { return Status(Kind::kNoSpace, std::move(msg)); }
  // A failed system call: the kind follows the error number, which is kept for log lines.
  static Status FromErrno(int error_number, std::string msg);

  bool ok() const { return kind_ == Kind::kOk; }
  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  // The system's error number behind the failure; 0 when there was none.
  int error_number() const { return error_number_; }

 private:
  Status(Kind kind, std::string msg) : kind_(kind), message_(std::move(msg)) {}
  Kind kind_ = Kind::kOk;
  std::string message_;
  int error_number_ = 0;
};

inline Status Status::FromErrno(int error_number, std::string msg) {
  Kind kind = Kind::kIoError;
  if (error_number == ENOENT) kind = Kind::kNotFound;
  if (error_number == ENOSPC || error_number == EDQUOT) kind = Kind::kNoSpace;
  Status status(kind, std::move(msg) + ": " + std::strerror(error_number));
  status.error_number_ = error_number;
  return status;
}

}  // namespace vellora
