// Throughput of the double-buffered send over loopback against plain blocking sends of the same
// bytes (the reference). Each iteration produces 32 MiB in chunks of the given size (the producer
// computes every byte, as the print engine composes lines) and ends when the far end has
// received all of it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "net/send_buffers.h"
#include "net/socket.h"
#include "platform/socket.h"

namespace {

using vellora::platform::Socket;

constexpr size_t kBytesPerIteration = 32u * 1024 * 1024;
constexpr int kSendBufferBytes = 8388608;  // what the print engine uses

// A loopback listener and a thread that drains whatever arrives and counts it.
class Drain {
 public:
  Drain() {
    int error = 0;
    listener_ = Socket::Create(Socket::Type::kStream, &error);
    vellora::platform::SocketAddress local;
    local.address = {127, 0, 0, 1};
    listener_->Bind(local);
    listener_->Listen(1);
    port_ = listener_->LocalAddress()->port;
  }
  ~Drain() {
    if (connection_) connection_->Shutdown();
    if (reader_.joinable()) reader_.join();
  }
  int port() const { return port_; }
  // Accepts the connection made to port() and starts draining it.
  void Start() {
    vellora::platform::SocketAddress peer;
    int error = 0;
    connection_ = listener_->Accept(&peer, &error);
    reader_ = std::thread([this] {
      std::vector<char> buffer(1 << 20);
      for (;;) {
        auto got = connection_->Receive(buffer.data(), buffer.size());
        if (got.bytes <= 0) return;
        received_.fetch_add(got.bytes, std::memory_order_release);
      }
    });
  }
  void WaitFor(uint64_t total) const {
    while (received_.load(std::memory_order_acquire) < total) std::this_thread::yield();
  }

 private:
  std::unique_ptr<Socket> listener_;
  std::unique_ptr<Socket> connection_;
  std::thread reader_;
  std::atomic<uint64_t> received_{0};
  int port_ = 0;
};

// Fills a chunk the way a producer would: every byte computed.
void Produce(std::vector<uint8_t>* chunk, uint64_t offset) {
  for (size_t i = 0; i < chunk->size(); ++i) (*chunk)[i] = static_cast<uint8_t>((offset + i) * 31);
}

void BM_RawBlockingSend(benchmark::State& state) {
  Drain drain;
  vellora::platform::SocketAddress peer;
  peer.address = {127, 0, 0, 1};
  peer.port = static_cast<uint16_t>(drain.port());
  int error = 0;
  auto sender = Socket::Create(Socket::Type::kStream, &error);
  error = sender->StartConnect(peer);
  while (error == EINPROGRESS) error = sender->WaitConnect(1000);
  drain.Start();
  std::vector<uint8_t> chunk(state.range(0));
  uint64_t total = 0;
  for (auto _ : state) {
    for (size_t sent = 0; sent < kBytesPerIteration; sent += chunk.size()) {
      Produce(&chunk, total + sent);
      vellora::net::SendAll(sender.get(), chunk.data(), chunk.size());
    }
    total += kBytesPerIteration;
    drain.WaitFor(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
  sender->Shutdown();
}
BENCHMARK(BM_RawBlockingSend)->Arg(4096)->Arg(65536)->Arg(1 << 20)->UseRealTime();

void BM_DoubleBufferedSend(benchmark::State& state) {
  Drain drain;
  vellora::TQFsocket sender;
  sender.Connect("Bench", "127.0.0.1", drain.port(), 5, false);
  drain.Start();
  sender.EnableSendBuffers(kSendBufferBytes);
  std::vector<uint8_t> chunk(state.range(0));
  uint64_t total = 0;
  for (auto _ : state) {
    for (size_t sent = 0; sent < kBytesPerIteration; sent += chunk.size()) {
      Produce(&chunk, total + sent);
      sender.Write(chunk.data(), static_cast<int>(chunk.size()));
    }
    sender.Flush();
    total += kBytesPerIteration;
    drain.WaitFor(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
  sender.Close();
}
BENCHMARK(BM_DoubleBufferedSend)->Arg(4096)->Arg(65536)->Arg(1 << 20)->UseRealTime();

}  // namespace
