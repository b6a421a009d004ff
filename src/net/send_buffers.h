#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/socket.h"
#include "platform/thread.h"

namespace vellora::net {

// Sends every byte of `data`, one send call after the other. Returns 0, or the errno of the send
// that failed (EPIPE when a send moved nothing).
int SendAll(platform::Socket* socket, const uint8_t* data, size_t size);

// Double-buffered sending: the caller fills one buffer while a sender thread of this object
// writes the other to the socket, so that preparing data overlaps with the network.
//
// Threading: Write, Flush, WaitPending and Reset are called by the socket's one user thread.
// The sender thread only reads the handed-over buffer; the two meet under mutex_. The buffer
// being filled belongs to the caller alone. The destructor waits for the send in progress and
// joins the sender thread.
class SendBuffers {
 public:
  SendBuffers(int capacity, const std::string& thread_name);
  ~SendBuffers();
  SendBuffers(const SendBuffers&) = delete;
  SendBuffers& operator=(const SendBuffers&) = delete;

  int capacity() const { return capacity_; }

  // Appends `count` bytes; when they do not fit, the full buffer is handed over first (after
  // the previous send has finished). A write larger than a whole buffer is sent directly, after
  // everything before it. Returns `count`, or -1 when a send failed.
  int Write(const std::shared_ptr<platform::Socket>& socket, const uint8_t* data, int count);
  // Hands the current buffer over and waits until every handed-over byte has been sent.
  // Returns 0, or -1 when a send failed.
  int Flush(const std::shared_ptr<platform::Socket>& socket);
  // Waits for the send in progress; false when it, or any send since Reset, failed.
  bool WaitPending();
  // Forgets unsent bytes and past failures: the next connection starts clean. Waits for the
  // send in progress first.
  void Reset();

 private:
  // REQUIRES: no send in progress. Starts sending the current buffer (when it holds bytes) and
  // switches to the other one.
  void HandOver(const std::shared_ptr<platform::Socket>& socket);
  void SenderLoop();

  const int capacity_;
  std::unique_ptr<uint8_t[]> buffers_[2];  // each of capacity_ bytes
  size_t used_[2] = {0, 0};                // caller thread only
  int current_ = 0;                        // the buffer being filled; caller thread only

  std::mutex mutex_;
  std::condition_variable changed_;
  // The handed-over send. Set by the caller, cleared by the sender thread.
  const uint8_t* pending_data_ = nullptr;             // GUARDED_BY(mutex_)
  size_t pending_length_ = 0;                         // GUARDED_BY(mutex_)
  std::shared_ptr<platform::Socket> pending_socket_;  // GUARDED_BY(mutex_)
  bool failed_ = false;                               // GUARDED_BY(mutex_); sticky until Reset
  bool quit_ = false;                                 // GUARDED_BY(mutex_)

  platform::Thread sender_;  // last member: stopped before the buffers go
};

}  // namespace vellora::net
