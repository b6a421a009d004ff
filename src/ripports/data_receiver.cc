#include "ripports/data_receiver.h"

#include <array>
#include <cstring>
#include <random>

#include "framework/log.h"
#include "queues/source_queue.h"
#include "ripports/job_commands.h"
#include "ripports/line_storer.h"
#include "storage/stored_job.h"

namespace vellora {
namespace {

constexpr int kReadBufferSize = 524288;
// Until the first line, when a connection may still be one that never sends a job.
constexpr int kHeaderReadBufferSize = 65536;
constexpr int kHeaderTimeoutMs = 120000;
// Once lines flow, a RIP that stalls for this long is taken for gone.
constexpr int kLineTimeoutMs = 10000;
constexpr int kChallengeSize = 32;

int NetworkChannel() {
  static const int channel = RegisterChannel("Network");
  return channel;
}

int VelloraChannel() {
  static const int channel = RegisterChannel("Vellora");
  return channel;
}

std::array<uint8_t, kChallengeSize> MakeChallenge() {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  std::array<uint8_t, kChallengeSize> challenge;
  for (size_t i = 0; i < challenge.size(); i += 8) {
    const uint64_t word = engine();
    std::memcpy(challenge.data() + i, &word, 8);
  }
  return challenge;
}

// One connection's reception: the parser, the job and its entry in the receiving list.
class Reception {
 public:
  Reception(TQFsocket& socket, queues::SourceQueue* queue)
      : socket_(socket), queue_(queue), parser_(&job_.header) {
    storage::OpenJob(job_);
  }

  void Run() {
    socket_.SetReadBuffer(kHeaderReadBufferSize);
    socket_.SetReceiveTimeout(kHeaderTimeoutMs);
    const auto challenge = MakeChallenge();
    socket_.Write(challenge.data(), kChallengeSize);
    bool refused = false;
    while (!parser_.ended()) {
      std::span<uint8_t> target = parser_.NextRead();
      const int result = socket_.Read(target.data(), static_cast<int>(target.size()), true);
      const JobEvent event = parser_.Received(result);
      if (!Handle(event)) {
        refused = store_failed_ || event.kind != JobEventKind::kEndOfData;
        break;
      }
    }
    // Every way out has ended the storing thread already; this only makes sure of it before
    // the job is closed here.
    if (storer_) storer_->Abandon();
    storage::CloseJob(job_);
    // A job given up on ends with a reset, as one the disks could not keep does: the sender
    // learns that it was not taken even when its whole stream had already been read.
    if (refused) socket_.CloseWithReset();
    Log(NetworkChannel(), "DataReceiver ended");
  }

 private:
  // Acts on one parser event; false when the reception is over.
  bool Handle(const JobEvent& event) {
    if (!event.note.empty()) Log(NetworkChannel(), "%s", event.note.c_str());
    switch (event.kind) {
      case JobEventKind::kCommand:
        if (event.command.letter == 'I') job_.preview = parser_.TakePreview();
        return true;
      case JobEventKind::kLineEnd:
        return StoreLine();
      case JobEventKind::kEndOfData:
        if (storer_) {
          if (!storer_->Finish()) return StoreFailed();
          status_->SetProgress(job_.lines_stored, job_.header.height);
        }
        EndOfData();
        return false;
      case JobEventKind::kFailure:
        Log(NetworkChannel(), "%s", event.failure_log.c_str());
        Fail(event.failure_message);
        return false;
      default:
        return true;
    }
  }

  bool StoreLine() {
    if (!created_ && !Create()) return false;
    // The storing thread takes the line's buffers; the next line goes into a free set.
    LineStorer::ChannelSet free_set = storer_->FreeSet();
    if (!free_set) return StoreFailed();
    const size_t line_read = static_cast<size_t>(job_.line_bytes) + 1;
    storer_->Submit(parser_.ExchangeChannelBuffers(std::move(free_set), line_read));
    return true;
  }

  // The first line: the job's files, its entry in the receiving list and its storing thread.
  bool Create() {
    // An XS after the first XD may have widened the line beyond the channel buffers that
    // StoreLine reads.
    const int64_t pixels_per_byte = storage::PixelsPerByte(job_.header.drops_per_dot);
    const int64_t line_bytes = (int64_t{job_.header.width} + pixels_per_byte - 1) / pixels_per_byte;
    if (line_bytes > int64_t{JobCommandParser::kMaxLineBytes}) {
      Log(NetworkChannel(), "XL: invalid image width %d", job_.header.width);
      Fail(kParameterError);
      return false;
    }
    if (!storage::CreateFiles(job_)) {
      Log(NetworkChannel(), "XL: create file error");
      return false;
    }
    created_ = true;
    Log(VelloraChannel(), "Network: receiving new job");
    status_->SetProgress(0, job_.header.height);
    if (queue_ != nullptr) {
      const std::string_view preview(reinterpret_cast<const char*>(job_.preview.data()),
                                     job_.preview.size());
      queue_->ReceptionBegins(job_.name, job_.header, job_.print_mode, preview, status_);
    }
    socket_.SetReceiveTimeout(kLineTimeoutMs);
    // A job is under way: the full read buffer, and no closing it to make room for others.
    socket_.GrowReadBuffer(kReadBufferSize);
    socket_.SetWorking(true);
    storer_ = std::make_unique<LineStorer>(job_, status_);
    return true;
  }

  // A line could not be stored: a full disk, or a disk failure that nothing covers. StoreLine
  // has failed the job and deleted its files. (A line beyond the height never gets here: the
  // parser refuses it.)
  bool StoreFailed() {
    storer_->Abandon();  // the job is this thread's again
    Log(NetworkChannel(), "XL: write error, line %d", job_.lines_stored);
    status_->SetFailed(job_.message);
    store_failed_ = true;
    return false;
  }

  void EndOfData() {
    if (created_ && queue_ != nullptr) queue_->WaitForQuietView();
    const bool stored = storage::FinishJob(job_);
    const bool cut_short = job_.lines_stored != job_.header.height;
    if (created_) {
      if (stored) {
        status_->SetComplete();
      } else {
        status_->SetFailed(job_.message);
      }
      // Only a job whose files are all in place enters Recent, and a job cut short leaves the
      // list. One that the disks could not keep (FinishJob deleted its files) stays with its
      // message, as every failed reception does, until the operator removes it.
      if (queue_ != nullptr && (stored || cut_short)) {
        queue_->ReceptionEnds(job_.name, job_.size_mb, stored);
      }
    }
    Log(NetworkChannel(), "XE: end of data");
    if (created_ && !stored && !cut_short) {
      Log(NetworkChannel(), "XE: job not stored, connection reset");
      socket_.CloseWithReset();
    }
  }

  void Fail(const char* message) {
    // The lines that came before the failure are stored first, as they were before it was
    // read; a line that could not be stored is then what ended the job.
    if (storer_ && !storer_->Finish()) {
      StoreFailed();
      return;
    }
    // Files of a job that cannot be finished are useless: delete them now.
    storage::AbandonJob(job_, message);
    status_->SetFailed(message);
  }

  TQFsocket& socket_;
  queues::SourceQueue* queue_;
  storage::StoredJob job_;
  JobCommandParser parser_;
  std::shared_ptr<queues::ReceptionStatus> status_ = std::make_shared<queues::ReceptionStatus>();
  bool created_ = false;
  bool store_failed_ = false;
  // From the first line on; ended before the job is touched here again. Declared after job_,
  // which it uses, so that it ends first.
  std::unique_ptr<LineStorer> storer_;
};

}  // namespace

std::unique_ptr<TQFclonable> DataReceiver::Clone() const {
  auto clone = std::make_unique<DataReceiver>(source_queue_);
  clone->CopySocketFields(*this);
  return clone;
}

void DataReceiver::Run() {
  // The job object and its channel buffers are large: keep them off the connection's stack.
  auto reception = std::make_unique<Reception>(*this, source_queue_);
  reception->Run();
}

}  // namespace vellora
