#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <mutex>
#include <random>
#include <string>

#include "data_stream.h"
#include "events.h"
#include "job_follower.h"
#include "ports.h"
#include "sock_io.h"

namespace printer_sim {
namespace {

constexpr size_t kChallengeSize = 32;
// The key the printer shares with the system; the digest covers its first 22 characters.
constexpr char kPrinterKey[] = "{6F1C2A4E-93B7-4D0A-B8E2-5C7D1F3A9E64}";
constexpr size_t kKeyBytes = 22;

std::array<uint8_t, 16> Digest(const std::array<uint8_t, kChallengeSize>& challenge) {
  std::array<uint8_t, 16> digest{};
  uint8_t input[kChallengeSize + kKeyBytes];
  std::memcpy(input, challenge.data(), kChallengeSize);
  std::memcpy(input + kChallengeSize, kPrinterKey, kKeyBytes);
  unsigned int size = 0;
  EVP_Digest(input, sizeof input, digest.data(), &size, EVP_md5(), nullptr);
  return digest;
}

std::array<uint8_t, kChallengeSize> NewChallenge() {
  static std::mutex mutex;
  static std::mt19937_64 random{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mutex);
  std::array<uint8_t, kChallengeSize> challenge;
  for (auto& b : challenge) b = static_cast<uint8_t>(random());
  return challenge;
}

}  // namespace

void ServeData(SimState& state, int fd) {
  const std::string peer = PeerName(fd);
  auto challenge = state.fixed_challenge().value_or(NewChallenge());
  if (!WriteAll(fd, challenge.data(), challenge.size())) {
    Emit("data: connection from " + peer + " closed before the challenge");
    return;
  }
  Emit("data: connection from " + peer + ", challenge sent");
  JobFollower job(state, Digest(challenge));
  // The command sink asks the stream where it stands; the stream outlives every call of it.
  DataStream* stream_at = nullptr;
  DataStream stream(
      [&job, &stream_at](const DataStream::Command& c) { job.Take(c, stream_at->offset()); },
      [&job](const uint8_t* data, size_t size) { job.TakeLineBytes(data, size); });
  stream_at = &stream;
  std::vector<uint8_t> buffer(1 << 16);
  uint64_t total = 0;
  bool reported = false;
  long got;
  // One job a connection: reading stops at XE, a refused digest or a cut.
  while (!job.done_reading() && (got = ReadSome(fd, buffer.data(), buffer.size())) > 0) {
    total += static_cast<uint64_t>(got);
    stream.Feed(buffer.data(), static_cast<size_t>(got));
    if (stream.out_of_step() && !reported) {
      reported = true;
      Emit("data: stream out of step at byte " + std::to_string(stream.out_of_step_offset()));
    }
  }
  // The job ends before the close is reported, so that whoever waits for that sees the printer
  // ready again and the files written.
  job.Finish();
  // A job given up near its end resets the connection: the bytes it left are never taken.
  if (job.closed_early()) ResetOnClose(fd);
  Emit("data: connection closed, " + std::to_string(total) + " bytes");
}

}  // namespace printer_sim
