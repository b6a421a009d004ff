/*
 * Sends data to a socket through two buffers that take turns. The caller fills the current buffer.
 * HandOver publishes it under the mutex and switches to the other one, and SenderLoop sends the
 * published bytes with the mutex released, then clears the pending pointer and notifies.
 * WaitPending must come before each HandOver so that at most one buffer is in flight. A failed
 * send sets failed_, and every later wait reports it until Reset.
 */
#include "net/send_buffers.h"

#include <cerrno>
#include <cstring>

namespace vellora::net {

int SendAll(platform::Socket* socket, const uint8_t* data, size_t size) {
  while (size > 0) {
    platform::IoResult sent = socket->Send(data, size);
    // When a send moves nothing and reports no code, EPIPE is returned, so the loop cannot spin
    // forever.
    if (sent.bytes <= 0) return sent.code != 0 ? sent.code : EPIPE;
    data += sent.bytes;
    size -= static_cast<size_t>(sent.bytes);
  }
  return 0;
}

SendBuffers::SendBuffers(int capacity, const std::string& thread_name) : capacity_(capacity) {
  for (auto& buffer : buffers_) buffer = std::make_unique_for_overwrite<uint8_t[]>(capacity_);
  sender_.Start(thread_name, [this](std::stop_token) { SenderLoop(); });
}

SendBuffers::~SendBuffers() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  sender_.Join();
}

int SendBuffers::Write(const std::shared_ptr<platform::Socket>& socket, const uint8_t* data,
                       int count) {
  if (count < 0) return -1;
  const size_t size = static_cast<size_t>(count);
  if (used_[current_] + size > static_cast<size_t>(capacity_)) {
    // The other buffer may still be in flight; handing over before it is sent would overwrite the
    // pending send.
    if (!WaitPending()) return -1;
    HandOver(socket);
  }
  if (size > static_cast<size_t>(capacity_)) {
    // Larger than a whole buffer: send it directly, after what was handed over before it.
    if (!WaitPending()) return -1;
    if (socket == nullptr || SendAll(socket.get(), data, size) != 0) {
      std::lock_guard lock(mutex_);
      failed_ = true;
      return -1;
    }
    return count;
  }
  std::memcpy(buffers_[current_].get() + used_[current_], data, size);
  used_[current_] += size;
  return count;
}

int SendBuffers::Flush(const std::shared_ptr<platform::Socket>& socket) {
  if (!WaitPending()) return -1;
  HandOver(socket);
  // This second wait is what makes Flush return only after the buffer just handed over has been
  // sent.
  return WaitPending() ? 0 : -1;
}

bool SendBuffers::WaitPending() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return pending_data_ == nullptr; });
  return !failed_;
}

void SendBuffers::Reset() {
  // Waiting first keeps the in-flight send from setting failed_ after it has been cleared.
  WaitPending();
  std::lock_guard lock(mutex_);
  failed_ = false;
  used_[0] = used_[1] = 0;
}

void SendBuffers::HandOver(const std::shared_ptr<platform::Socket>& socket) {
  if (used_[current_] > 0) {
    {
      std::lock_guard lock(mutex_);
      pending_data_ = buffers_[current_].get();
      pending_length_ = used_[current_];
      pending_socket_ = socket;
    }
    changed_.notify_all();
  }
  // The flip is safe because the caller waited for the other buffer's send to finish.
  current_ ^= 1;
  used_[current_] = 0;
}

void SendBuffers::SenderLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_data_ != nullptr || quit_; });
    // A handed-over buffer is always sent, also when the owner is going away.
    if (pending_data_ == nullptr) return;
    const uint8_t* data = pending_data_;
    size_t length = pending_length_;
    std::shared_ptr<platform::Socket> socket = pending_socket_;
    // The lock is released during the send so that the caller can keep filling the other buffer
    // meanwhile.
    lock.unlock();
    bool sent = socket != nullptr && SendAll(socket.get(), data, length) == 0;
    socket.reset();
    lock.lock();
    if (!sent) failed_ = true;
    pending_data_ = nullptr;
    pending_length_ = 0;
    pending_socket_.reset();
    changed_.notify_all();
  }
}

}  // namespace vellora::net
