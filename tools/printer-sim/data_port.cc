#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <mutex>
#include <random>
#include <string>

#include "data_stream.h"
#include "events.h"
#include "ports.h"
#include "records.h"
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

int32_t I32(const std::vector<uint8_t>& p, size_t at) {
  return static_cast<int32_t>(GetU32(p.data() + at));
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// Follows one job's commands: logs the announcement and feeds the lines into the state.
class JobFollower {
 public:
  JobFollower(SimState& state, const std::array<uint8_t, 16>& expected)
      : state_(state), expected_(expected) {}

  void Take(const DataStream::Command& c) {
    const auto& p = c.parameters;
    switch (c.letter) {
      case 'A':
        Emit(std::string("data: XA digest ") +
             (p.size() == 16 && std::memcmp(p.data(), expected_.data(), 16) == 0 ? "ok" : "wrong"));
        return;
      case 'S':
        if (p.size() == 14) {
          started_ = true;
          state_.JobStarted(static_cast<uint32_t>(I32(p, 4)));
          Emit("data: XS width " + std::to_string(I32(p, 0)) + ", lines " +
               std::to_string(I32(p, 4)) + ", copies " + std::to_string(GetU16(p.data() + 12)));
          return;
        }
        break;
      case 'R':
        if (p.size() == 4) {
          state_.JobResolution(GetU16(p.data() + 2));
          Emit("data: XR " + std::to_string(GetU16(p.data())) + " x " +
               std::to_string(GetU16(p.data() + 2)));
          return;
        }
        break;
      case 'U':
      case 'J':
        Emit(std::string("data: X") + c.letter + " " + FieldText(p.data(), p.size()));
        return;
      case 'D':
        ++line_commands_;
        return;
      case 'L':
        ++lines_;
        state_.JobLine();
        return;
      case 'Y':
        if (p.size() == 4) {
          state_.JobTotalLines(static_cast<uint32_t>(I32(p, 0)));
          Emit("data: XY lines " + std::to_string(I32(p, 0)) + " after " + std::to_string(lines_) +
               " lines");
          return;
        }
        break;
      case 'E':
        End();
        Emit("data: XE " + std::to_string(p.empty() ? -1 : p[0]) + " after " +
             std::to_string(lines_) + " lines, " + std::to_string(line_commands_) + " XD");
        return;
    }
    char shown = c.letter > 0x20 && c.letter < 0x7f ? c.letter : '?';
    Emit(std::string("data: X") + shown + " " + Hex(p));
  }

  // The job ends with XE or with the connection.
  void End() {
    if (started_) state_.JobEnded();
    started_ = false;
  }

  bool started() const { return started_; }

 private:
  SimState& state_;
  const std::array<uint8_t, 16> expected_;
  bool started_ = false;
  uint64_t lines_ = 0;
  uint64_t line_commands_ = 0;
};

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
  DataStream stream([&job](const DataStream::Command& c) { job.Take(c); });
  std::vector<uint8_t> buffer(1 << 16);
  uint64_t total = 0;
  bool reported = false;
  long got;
  while ((got = ReadSome(fd, buffer.data(), buffer.size())) > 0) {
    total += static_cast<uint64_t>(got);
    stream.Feed(buffer.data(), static_cast<size_t>(got));
    if (stream.out_of_step() && !reported) {
      reported = true;
      Emit("data: stream out of step at byte " + std::to_string(stream.out_of_step_offset()));
    }
  }
  // The job ends before it is reported, so that whoever waits for the report sees the
  // printer ready again.
  const bool cut_short = job.started();
  job.End();
  if (cut_short) Emit("data: job cut short");
  Emit("data: connection closed, " + std::to_string(total) + " bytes");
}

}  // namespace printer_sim
