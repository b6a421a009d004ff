#pragma once

// The print of the job queue's Active entry: loads the layout and its images, waits until the
// printer is ready, opens the printer's data port, authenticates, announces the job, sends the
// lines the engine composes for every copy, follows the printer until it has finished and files
// the outcome in the job queue. Towards the printer this system acts as the RIP.

#include <string>

#include "queues/job_queue.h"

namespace vellora::engine {

struct PrintSettings {
  std::string printer_address;
  bool no_printer = false;  // the status comes from the reply files; nothing is connected
  int data_port = 9100;
  int status_port = 9101;
};

// The shared key of the data port's authentication; the digest covers its first 22 characters.
inline constexpr char kPrinterKey[] = "{6F1C2A4E-93B7-4D0A-B8E2-5C7D1F3A9E64}";
inline constexpr size_t kPrinterKeyDigestLength = 22;

// MD5 of the printer's 32-byte challenge followed by the first 22 characters of the key.
void PrinterDigest(const uint8_t challenge[32], uint8_t digest[16]);

// Prints the Active entry when its state is play; any other state returns at once. Runs on the
// panel's command worker thread, one print at a time; the panel talks to it through the queue's
// print status block (requests, pause, copies). Ends by filing the outcome (which posts 50).
void Print(queues::JobQueue& queue, const PrintSettings& settings);

}  // namespace vellora::engine
