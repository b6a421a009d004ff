#pragma once

// The commands other threads post to the operator panel's window thread. Widget presses use
// the widget's id as the command; these ids are the ones posted from outside the panel.
namespace vellora {

// The printer link: the printer's configuration changed (apply its skin, refresh the lists).
inline constexpr int kCommandPrinterChanged = 40;
// Job queue start next, the start-up page, the start button: print the Active job on the
// panel's command worker.
inline constexpr int kCommandPrintActive = 47;
// Job reception: the source images lists changed.
inline constexpr int kCommandSourceQueueChanged = 49;
// The print engine: a print ended (outcome filed) or failed.
inline constexpr int kCommandPrintEnded = 50;
// Disk array rebuild, database maintenance: the databases changed; refresh everything.
inline constexpr int kCommandDatabasesChanged = 51;

}  // namespace vellora
