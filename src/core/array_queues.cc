/*
 * Connects the queue databases to the disk array, the job files and the panel. The constructor
 * builds a shared environment whose disk lambda reads the array's state on each call, then gives
 * the source queue, the job queue and the maintenance object hooks that call into storage and post
 * panel commands. DetectArray installs the array's hooks before it discovers the disks. LoadQueues
 * then opens the source lists and the job lists. Several hooks capture `this`, so they rely on
 * this object, which cannot be copied, staying at one address while the queues it owns live.
 */
#include "core/array_queues.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "core/alarms.h"
#include "framework/log.h"
#include "layout/layout_file.h"
#include "layout/single_image.h"
#include "ripports/printer_state.h"
#include "storage/disk_array.h"
#include "storage/stored_job.h"
#include "framework/panel_commands.h"

namespace vellora {
namespace {

// Copies each reported print mode byte for byte into a PrintModeBytes and stops at the first entry
// whose first byte is zero. The result is empty when the printer has no list yet.
std::vector<storage::PrintModeBytes> PrinterModes() {
  std::vector<storage::PrintModeBytes> modes;
  const auto list = ThePrinter().print_modes();
  if (!list) return modes;
  for (const PrintMode& mode : *list) {
    storage::PrintModeBytes bytes;
    std::memcpy(bytes.data(), &mode, bytes.size());
    if (bytes[0] == 0) break;  // the terminating entry
    modes.push_back(bytes);
  }
  return modes;
}

}  // namespace

// The layout's name becomes the summary's key and its title the displayed name. Its height is
// stored as the summary's length.
queues::LayoutSummary SummaryOf(const layout::LayoutJob& layout) {
  queues::LayoutSummary summary;
  summary.key = layout.name;
  summary.name = layout.title;
  summary.profile = layout.profile;
  std::copy(layout.print_mode.begin(), layout.print_mode.end(), summary.print_mode);
  summary.copies = layout.copies;
  summary.width_mm = layout.width_mm;
  summary.length_mm = layout.height_mm;
  summary.thumbnail = layout.thumbnail;
  return summary;
}

// Returns nullopt when the layout file does not read back, or when any image it uses lacks
// complete job files. The key then replaces the layout's stored name, so the summary is listed
// under the key that was asked for.
std::optional<queues::LayoutSummary> AvailableLayout(const std::string& key) {
  std::optional<layout::LayoutJob> job = layout::ReadLayoutFile(key);
  if (!job) return std::nullopt;
  for (const layout::LayoutImage& image : job->images) {
    // An image name fills a fixed char array that need not end in NUL, so strnlen bounds the copy
    // to the array's size.
    const std::string name(image.name, strnlen(image.name, sizeof image.name));
    if (!storage::CheckJobFiles(name).complete) return std::nullopt;
  }
  job->name = key;
  return SummaryOf(*job);
}

ArrayQueues::ArrayQueues(PostCommand post_command) : post_command_(std::move(post_command)) {
  // Evaluated on each call, so the disks it reports follow later changes to the array. For
  // example, with two configured disks and lost_disk() returning 0, first is 0 and second is
  // letters[1].
  environment_.disks = [] {
    const storage::DiskArray& array = storage::TheDiskArray();
    // A disk lost to the array (failed while running, or still being rebuilt) holds no list.
    const int lost = array.lost_disk();
    queues::QueueDisks disks;
    disks.first = lost == 0 ? 0 : array.letters[0];
    disks.second = array.configured_count > 1 && lost != 1 ? array.letters[1] : 0;
    disks.mirrored = array.has_parity();
    return disks;
  };
  environment_.raise_alarm = [](int code) { RaiseAlarm(code); };
  queues::SourceQueueHooks hooks;
  hooks.check_files = [](const std::string& key) {
    const storage::JobFilesCheck check = storage::CheckJobFiles(key);
    return queues::SourceQueueHooks::FilesCheck{check.complete, check.bytes};
  };
  hooks.delete_files = [](const std::string& key) { storage::DeleteJobFiles(key); };
  hooks.view_busy = [this] { return source_view_busy(); };
  hooks.changed = [this] { post_command_(kCommandSourceQueueChanged); };
  source_queue_ = std::make_unique<queues::SourceQueue>(&environment_, std::move(hooks));
  queues::JobQueueHooks job_hooks;
  job_hooks.layout_available = [](const std::string& key) {
    return AvailableLayout(key).has_value();
  };
  job_hooks.delete_layout = [](const std::string& key) { storage::DeleteLayoutFile(key); };
  job_hooks.post_command = [this](int command) { post_command_(command); };
  job_queue_ = std::make_unique<queues::JobQueue>(&environment_, std::move(job_hooks));
  queues::MaintenanceHooks maintenance_hooks;
  maintenance_hooks.read_layout = AvailableLayout;
  maintenance_hooks.post_command = [this](int command) { post_command_(command); };
  // Maintenance holds references to both queues, so it is built after them. As the last member of
  // the three, it is also destroyed before them.
  maintenance_ = std::make_unique<queues::Maintenance>(*source_queue_, *job_queue_,
                                                       std::move(maintenance_hooks));
}

void ArrayQueues::DetectArray(bool embedded) {
  storage::ArrayHooks hooks;
  // The array's alarms carry the disk number as their first sub-code ("<Disk #$1 failure>").
  hooks.raise_alarm = [](int number, int sub_code) { RaiseAlarm(number, sub_code); };
  hooks.post_panel_command = [this](int command) { post_command_(command); };
  hooks.show_panel_message = [](const std::string& text) {
    static const int channel = RegisterChannel("Vellora");
    Log(channel, "%s", text.c_str());
  };
  hooks.print_modes = PrinterModes;
  // Saves the recent, archive and trash lists; the receiving list is not saved here.
  hooks.save_source_queues = [this] {
    source_queue_->recent().Save();
    source_queue_->archive().Save();
    source_queue_->trash().Save();
  };
  hooks.name_in_use = [this](const std::string& key) { return KeyInUse(key); };
  // The hooks are set before discovery so that the alarms, commands and messages raised during
  // DiscoverArray go through them. Space is computed only after the disks are known.
  storage::SetArrayHooks(std::move(hooks));
  storage::DiscoverOptions options;
  options.embedded_mode = embedded;
  storage::DiscoverArray(options);
  storage::ComputeArraySpace();
}

// Always returns true; the state passed in decides which list the summary enters.
bool ArrayQueues::AddLayoutJob(const layout::LayoutJob& layout, queues::JobState state) {
  job_queue_->AddLayout(SummaryOf(layout), state);
  return true;
}

bool ArrayQueues::AddSingleImageJob(const std::string& image_name) {
  const std::optional<layout::LayoutJob> layout = layout::MakeSingleImageLayout(image_name);
  if (!layout) return false;
  return AddLayoutJob(*layout, queues::JobState::kPlay);
}

bool ArrayQueues::KeyInUse(const std::string& key) {
  queues::JobQueue& jobs = *job_queue_;
  queues::SourceQueue& sources = *source_queue_;
  // Covers all nine lists of both queues; IndexOf returns a negative value when the key is absent.
  for (queues::QueueDatabase* list :
       {&sources.receiving(), &sources.recent(), &sources.archive(), &sources.trash(),
        &jobs.queued(), &jobs.active(), &jobs.printed(), &jobs.archived(), &jobs.trash()}) {
    if (list->IndexOf(key) >= 0) return true;
  }
  return false;
}

// The source lists are opened before the job lists.
void ArrayQueues::LoadQueues() {
  source_queue_->Load();
  job_queue_->Load();
}

// The rebuild is stopped first, then the call blocks until a running maintenance ends.
void ArrayQueues::Stop() {
  storage::StopArrayRebuild();
  maintenance_->Wait();
}

}  // namespace vellora
