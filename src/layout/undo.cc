/*
 * Implements the undo actions and the two stacks. Each action looks its entry up by id through the
 * editor when it runs, and logs a line when the entry is gone. Record pushes onto the undo stack
 * and clears the redo stack. UndoStep and RedoStep pop from one stack, apply the action, and push
 * it onto the other, so the same action object moves back and forth. Each BeginGroup takes a new
 * number from a counter, which keeps 0 for ungrouped actions.
 */
#include "layout/undo.h"

#include <algorithm>

#include "framework/log.h"
#include "layout/layout_editor.h"
#include "layout/layout_log.h"

namespace vellora::layout {
namespace {

void LogMissing(const char* action, const std::string& job_name) {
  // %.20s prints at most 20 characters of the name.
  Log(LayoutChannel(), "%s: image %.20s is not in the layout", action, job_name.c_str());
}

}  // namespace

UndoAction_AddImage::UndoAction_AddImage(uint32_t id, std::string job_name,
                                         ImagePlacement placement)
    : id_(id), job_name_(std::move(job_name)), placement_(placement) {}

void UndoAction_AddImage::Redo(LayoutEditor& editor) {
  // Appends at the current end with the recorded id, so older actions that refer to the entry
  // still find it.
  editor.AddLayoutImage(editor.entries().size(), job_name_, placement_, id_);
}

void UndoAction_AddImage::Undo(LayoutEditor& editor) {
  if (auto index = editor.IndexOf(id_)) {
    editor.RemoveLayoutImage(*index);
  } else {
    LogMissing("Undo add image", job_name_);
  }
}

UndoAction_RemoveImage::UndoAction_RemoveImage(size_t index, uint32_t id, std::string job_name,
                                               ImagePlacement placement)
    : index_(index), id_(id), job_name_(std::move(job_name)), placement_(placement) {}

void UndoAction_RemoveImage::Redo(LayoutEditor& editor) {
  if (auto index = editor.IndexOf(id_)) {
    editor.RemoveLayoutImage(*index);
  } else {
    LogMissing("Redo remove image", job_name_);
  }
}

void UndoAction_RemoveImage::Undo(LayoutEditor& editor) {
  // When an image before it could not come back, the list is shorter than it was.
  size_t index = std::min(index_, editor.entries().size());
  editor.AddLayoutImage(index, job_name_, placement_, id_);
}

UndoAction_ImageProperties::UndoAction_ImageProperties(uint32_t id,
                                                       const EntryProperties& properties)
    : id_(id), properties_(properties) {}

void UndoAction_ImageProperties::Swap(LayoutEditor& editor) {
  if (auto index = editor.IndexOf(id_)) {
    // After the swap, properties_ holds what the entry had, so the same call serves both undo and
    // redo.
    editor.SwapProperties(*index, properties_);
  } else {
    Log(LayoutChannel(), "Image properties: entry %u is not in the layout", id_);
  }
}

void UndoAction_SetLayoutName::Swap(LayoutEditor& editor) { editor.SwapLayoutName(name_); }

void UndoHistory::BeginGroup() {
  grouping_ = true;
  ++group_counter_;
}

void UndoHistory::Record(std::unique_ptr<UndoAction> action) {
  // Outside a group the action gets 0, which Step treats as a step of its own.
  action->group = grouping_ ? group_counter_ : 0;
  undo_stack_.push_back(std::move(action));
  // A new change ends the redo path, so anything that could be redone is dropped.
  redo_stack_.clear();
}

void UndoHistory::Step(Stack& from, Stack& to, LayoutEditor& editor,
                       void (UndoAction::*apply)(LayoutEditor&)) {
  if (!from.empty()) {
    const int32_t group = from.back()->group;
    // Runs at least once, and goes on only while the next action shares a non-zero group number.
    do {
      std::unique_ptr<UndoAction> action = std::move(from.back());
      from.pop_back();
      ((*action).*apply)(editor);
      to.push_back(std::move(action));
    } while (!from.empty() && group != 0 && from.back()->group == group);
  }
  // Called even when the stack was empty.
  editor.NotifyChanged();
}

void UndoHistory::UndoStep(LayoutEditor& editor) {
  Step(undo_stack_, redo_stack_, editor, &UndoAction::Undo);
}

void UndoHistory::RedoStep(LayoutEditor& editor) {
  Step(redo_stack_, undo_stack_, editor, &UndoAction::Redo);
}

}  // namespace vellora::layout
