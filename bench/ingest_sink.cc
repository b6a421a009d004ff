// The two references of the reception benchmark (bench/ingest_e2e.sh): a data port that only
// reads ("wire": what the network delivers) and one that writes what it reads to one file and
// syncs it at the end ("disk": what the drives' file system takes). Each answers one connection
// the way the program's data port does (a 32-byte challenge, then reading until the sender
// closes), closes, and prints the bytes and seconds from the first byte to its close.
//
//   ingest_sink ADDR PORT wire
//   ingest_sink ADDR PORT disk FILE
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Listen(const char* address, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port));
  if (fd < 0 || inet_pton(AF_INET, address, &local.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(fd, 1) != 0) {
    std::perror("ingest_sink: listen");
    std::exit(1);
  }
  return fd;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t done = write(fd, data, size);
    if (done <= 0) return false;
    data += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || (std::string(argv[3]) == "disk" && argc < 5)) {
    std::fprintf(stderr, "usage: ingest_sink ADDR PORT wire|disk [FILE]\n");
    return 2;
  }
  const bool disk = std::string(argv[3]) == "disk";
  const int server = Listen(argv[1], std::atoi(argv[2]));
  std::printf("listening\n");
  std::fflush(stdout);
  const int connection = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return 1;
  const int file = disk ? open(argv[4], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
  if (disk && file < 0) return 1;
  char challenge[32] = {};
  WriteAll(connection, challenge, sizeof challenge);
  // The program's data port reads with a buffer of this size.
  std::vector<char> buffer(524288);
  uint64_t total = 0;
  std::chrono::steady_clock::time_point start;
  for (;;) {
    const ssize_t got = read(connection, buffer.data(), buffer.size());
    if (got <= 0) break;
    if (total == 0) start = std::chrono::steady_clock::now();
    total += static_cast<uint64_t>(got);
    if (disk && !WriteAll(file, buffer.data(), static_cast<size_t>(got))) return 1;
  }
  if (disk && fsync(file) != 0) return 1;
  close(connection);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%llu bytes in %.4f s\n", static_cast<unsigned long long>(total), seconds);
  if (file >= 0) close(file);
  return 0;
}
