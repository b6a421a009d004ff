/*
 * Runs the simulated printer's TCP servers over one SimState and one BootLink, and turns the
 * operator's text commands into changes of that state. Data, status and control servers are
 * created on ports 9100, 9101 and 9102 at the configured address, and a web server only when a web
 * port is given. Execute splits a command line into a word and a trimmed value and dispatches it;
 * commands answer "ok", a status summary or an "error: ..." text. When the link state or skin
 * changes, the configuration block is sent at once over the boot link, if one exists.
 */
#include "simulator.h"

#include <optional>

#include "events.h"
#include "ports.h"
#include "sock_io.h"

namespace printer_sim {
namespace {

constexpr char kUnknown[] = "error: unknown command";

// Strips spaces, tabs and line ends from both ends: "  cut 5 \r\n" becomes "cut 5", and an
// all-blank text becomes empty.
std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// The operator's "on", "off" or "auto" (when allowed).
enum class Switch { kOn, kOff, kAuto, kBad };
// Only exact lowercase words match; "auto" is refused unless allow_auto is set.
Switch ParseSwitch(const std::string& word, bool allow_auto) {
  if (word == "on") return Switch::kOn;
  if (word == "off") return Switch::kOff;
  if (allow_auto && word == "auto") return Switch::kAuto;
  return Switch::kBad;
}

}  // namespace

Simulator::Simulator(const Options& options) : state_(options) {
  const std::string& a = options.address;
  // The handlers capture this; the destructor resets every server in its body, before state_ and
  // boot_link_ are destroyed.
  data_ = std::make_unique<TcpServer>("data", a, 9100, [this](int fd) { ServeData(state_, fd); });
  status_ =
      std::make_unique<TcpServer>("status", a, 9101, [this](int fd) { ServeStatus(state_, fd); });
  control_ = std::make_unique<TcpServer>("control", a, 9102,
                                         [this](int fd) { ServeControl(state_, boot_link_, fd); });
  if (options.web_port != 0) {
    web_ = std::make_unique<TcpServer>("web", a, options.web_port, [](int fd) { ServeWeb(fd); });
  }
}

Simulator::~Simulator() {
  // A job still printing after its data would hold its connection's thread.
  state_.Stop();
  web_.reset();
  control_.reset();
  status_.reset();
  data_.reset();
}

bool Simulator::Start(std::string* error) {
  // web_ is null when no web port was asked for; the first failure ends the loop, with its reason
  // in *error.
  for (TcpServer* server : {data_.get(), status_.get(), control_.get(), web_.get()}) {
    if (server != nullptr && !server->Listen(error)) return false;
  }
  return true;
}

std::string Simulator::SendUpdate() {
  std::vector<uint8_t> record = state_.InfoBlock();
  if (!boot_link_.Send(record.data(), record.size())) {
    Emit("control: no boot link, update not sent");
    return "error: no boot link";
  }
  // Link state and skin are read back from the block at the offsets EncodeInfoBlock used, 128 and
  // 96.
  Emit("control: update sent, linkstate " + std::to_string(record[128]) + ", skin " +
       FieldText(record.data() + 96, kInfoTextSize));
  return "ok";
}

std::string Simulator::Refuse(bool refuse) {
  // Only the status and control servers are switched; data and web keep accepting. Going back
  // online stops at the first server that cannot listen.
  for (TcpServer* server : {status_.get(), control_.get()}) {
    if (!refuse) {
      std::string error;
      if (!server->Listen(&error)) {
        Emit(server->name() + ": " + error);
        return "error: " + error;
      }
    } else {
      server->StopListening();
    }
  }
  Emit(refuse ? "refusing status and control connections"
              : "accepting status and control connections");
  return "ok";
}

// "drop": the boot link now; "drop on|off": every boot link as soon as it is made, or not.
std::string Simulator::Drop(const std::string& value) {
  // With "on" and a link present, execution falls through and drops the link now as well; "off"
  // only changes the setting.
  if (!value.empty()) {
    Switch s = ParseSwitch(value, false);
    if (s == Switch::kBad) return "error: drop [on|off]";
    boot_link_.set_drop_always(s == Switch::kOn);
    Emit(s == Switch::kOn ? "control: every boot link is dropped at once"
                          : "control: boot links are kept");
    if (s == Switch::kOff || !boot_link_.connected()) return "ok";
  }
  // Announced first: the link's own thread reports the close as soon as it is shut down.
  if (boot_link_.connected()) Emit("control: dropping boot link");
  if (!boot_link_.Drop()) {
    Emit("control: no boot link to drop");
    return "error: no boot link";
  }
  return "ok";
}

std::string Simulator::Offline() {
  // Stops accepting, drops the boot link, then cuts the job so a data thread waiting on it wakes,
  // and only then closes open connections. The web port is left alone, and the reply is Refuse's.
  std::string reply = Refuse(true);
  boot_link_.Drop();
  state_.CutJob();
  for (TcpServer* server : {data_.get(), status_.get(), control_.get()}) {
    server->CloseConnections();
  }
  Emit("offline: every connection closed");
  return reply;
}

std::string Simulator::SetLinkState(const std::string& value) {
  auto n = ParseNumber(value, 255);
  if (!n) return "error: linkstate 0..255";
  state_.SetLinkState(static_cast<uint8_t>(*n));
  return SendUpdate();
}

std::string Simulator::SetSkin(const std::string& value) {
  // The 32-byte field, less its terminating NUL, gives the 31-character limit.
  if (value.empty() || value.size() >= kInfoTextSize) return "error: skin NAME, 1 to 31 characters";
  state_.SetSkin(value);
  return SendUpdate();
}

std::string Simulator::Status() {
  // "refusing" is judged from the status server alone; Refuse switches it together with control.
  std::string summary = state_.Summary() + ", boot link " +
                        (boot_link_.connected() ? "yes" : "no") + ", refusing " +
                        (status_->listening() ? "no" : "yes");
  Emit(summary);
  return summary;
}

// "cut": the data connections close now; "cut N": the job is cut once it has N lines;
// "cut off": no such cut.
std::string Simulator::Cut(const std::string& value) {
  if (value.empty()) {
    // A bare cut both stops a job that is waiting after XE and closes the data connections.
    state_.CutJob();
    data_->CloseConnections();
  } else if (value == "off") {
    state_.CutNextAfter(std::nullopt);
  } else {
    auto n = ParseNumber(value, 0xffffffffu);
    // 0 is rejected, so a cut always needs at least one received line.
    if (!n || *n == 0) return "error: cut [LINES|off]";
    state_.CutNextAfter(*n);
  }
  return "ok";
}

// Commands that only set a value of the state; "ok" or the error.
std::string Simulator::SetValue(const std::string& word, const std::string& value) {
  if (word == "busy") {
    Switch s = ParseSwitch(value, true);
    if (s == Switch::kBad) return "error: busy on|off|auto";
    // "auto" removes the override, so the state byte follows the job again.
    state_.ForceBusy(s == Switch::kAuto ? std::nullopt : std::optional<bool>(s == Switch::kOn));
  } else if (word == "progress") {
    auto n = ParseNumber(value, 100);
    // "auto" is accepted because it does not parse as a number, and it clears the override.
    if (!n && value != "auto") return "error: progress 0..100|auto";
    state_.ForceProgress(n ? std::optional<uint8_t>(static_cast<uint8_t>(*n)) : std::nullopt);
  } else if (word == "length") {
    auto n = ParseNumber(value, 0xffffffffu);
    if (!n && value != "auto") return "error: length MM|auto";
    state_.ForceLength(n);
  } else if (word == "speed") {
    auto n = ParseNumber(value, 1000000);
    if (!n) return "error: speed LINES_PER_S";
    // 0 is allowed and makes every line print as it arrives.
    state_.SetSpeed(*n);
  } else if (word == "close_early") {
    auto n = ParseNumber(value, 0xffffffffu);
    if (!n && value != "off") return "error: close_early BYTES|off";
    state_.SetCloseEarly(n ? std::optional<uint64_t>(*n) : std::nullopt);
  } else if (word == "reply") {
    auto n = ParseNumber(value, 255);
    if (!n) return "error: reply 0..255";
    state_.set_reply_byte(static_cast<uint8_t>(*n));
  } else {
    return kUnknown;
  }
  return "ok";
}

std::string Simulator::Execute(const std::string& line) {
  const std::string text = Trim(line);
  // Splits at the first space only, so "skin my skin" passes "my skin" as the value.
  const size_t space = text.find(' ');
  const std::string word = text.substr(0, space);
  const std::string value = space == std::string::npos ? "" : Trim(text.substr(space + 1));

  std::string reply;
  // A blank line is answered "ok" without being logged.
  if (word.empty()) return "ok";
  // These commands return at once and skip the command log at the end.
  if (word == "drop") return Drop(value);
  if (word == "offline") return Offline();
  if (word == "online") return Refuse(false);
  if (word == "update") return SendUpdate();
  if (word == "linkstate") return SetLinkState(value);
  if (word == "skin") return SetSkin(value);
  if (word == "status") return Status();
  if (word == "refuse") {
    Switch s = ParseSwitch(value, false);
    return s == Switch::kBad ? "error: refuse on|off" : Refuse(s == Switch::kOn);
  }
  if (word == "cut") {
    reply = Cut(value);
  } else {
    reply = SetValue(word, value);
  }
  // Only the replies of Cut and SetValue are logged here, with unknown words told apart from bad
  // values.
  if (reply == "ok") {
    Emit("command: " + text);
  } else {
    Emit((reply == kUnknown ? "unknown command: " : "command failed: ") + text);
  }
  return reply;
}

}  // namespace printer_sim
