#pragma once

// The undo history of the layout editor. Every change of the working set that the operator
// makes, or that a composite operation makes, is recorded as an action that can be reverted
// (Undo) and applied again (Redo). Actions recorded between BeginGroup and EndGroup form one
// step.
//
// Actions find their image by the entry's id (LayoutEntry::id), not by its place in the list:
// an image whose job was deleted since the action was recorded cannot be added again, and an
// action that then looked its image up by position would act on a neighbour. An action whose
// image is not in the working set does nothing and logs a line; the rest of the history goes
// on working for the images that are still there. Entries added back by undo or redo keep the
// id they had, so that older actions still find them.
//
// Threading: the panel's window thread only, like the editor.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layout/layout_entry.h"

namespace vellora::layout {

class LayoutEditor;

class UndoAction {
 public:
  virtual ~UndoAction() = default;
  // Applies the action again.
  virtual void Redo(LayoutEditor& editor) { (void)editor; }
  // Reverts it.
  virtual void Undo(LayoutEditor& editor) { (void)editor; }

  int32_t group = 0;  // 0: not grouped
};

// An image added at the end of the list. Undo removes it, redo adds it again where it was.
class UndoAction_AddImage : public UndoAction {
 public:
  UndoAction_AddImage(uint32_t id, std::string job_name, ImagePlacement placement);
  void Redo(LayoutEditor& editor) override;
  void Undo(LayoutEditor& editor) override;

 private:
  uint32_t id_;
  std::string job_name_;
  ImagePlacement placement_;
};

// An image removed from list position `index`. Undo adds it back there with its repeats, steps
// and position; redo removes it again.
class UndoAction_RemoveImage : public UndoAction {
 public:
  UndoAction_RemoveImage(size_t index, uint32_t id, std::string job_name, ImagePlacement placement);
  void Redo(LayoutEditor& editor) override;
  void Undo(LayoutEditor& editor) override;

 private:
  size_t index_;
  uint32_t id_;
  std::string job_name_;
  ImagePlacement placement_;
};

// An image's position, repeats and steps as they were; both directions swap them with the
// entry's.
class UndoAction_ImageProperties : public UndoAction {
 public:
  UndoAction_ImageProperties(uint32_t id, const EntryProperties& properties);
  void Redo(LayoutEditor& editor) override { Swap(editor); }
  void Undo(LayoutEditor& editor) override { Swap(editor); }

 private:
  void Swap(LayoutEditor& editor);
  uint32_t id_;
  EntryProperties properties_;
};

// The layout name as it was; both directions swap it with the editor's.
class UndoAction_SetLayoutName : public UndoAction {
 public:
  explicit UndoAction_SetLayoutName(std::string name) : name_(std::move(name)) {}
  void Redo(LayoutEditor& editor) override { Swap(editor); }
  void Undo(LayoutEditor& editor) override { Swap(editor); }

 private:
  void Swap(LayoutEditor& editor);
  std::string name_;
};

// The two stacks. Owned by the editor; lives as long as the panel and is never saved.
class UndoHistory {
 public:
  void BeginGroup();
  void EndGroup() { grouping_ = false; }
  // Files the action (in the open group, if any) and forgets everything that could be redone.
  void Record(std::unique_ptr<UndoAction> action);

  bool CanUndo() const { return !undo_stack_.empty(); }
  bool CanRedo() const { return !redo_stack_.empty(); }
  size_t undo_size() const { return undo_stack_.size(); }
  size_t redo_size() const { return redo_stack_.size(); }

  // One step: the top action, and those below it of the same group. Nothing on an empty stack.
  void UndoStep(LayoutEditor& editor);
  void RedoStep(LayoutEditor& editor);

 private:
  using Stack = std::vector<std::unique_ptr<UndoAction>>;
  // Moves one step from `from` to `to`, calling `apply` on each action.
  static void Step(Stack& from, Stack& to, LayoutEditor& editor,
                   void (UndoAction::*apply)(LayoutEditor&));

  Stack undo_stack_;
  Stack redo_stack_;
  bool grouping_ = false;
  int32_t group_counter_ = 0;
};

// RAII group: every action recorded while it lives is one step.
class UndoGroup {
 public:
  explicit UndoGroup(UndoHistory& history) : history_(history) { history_.BeginGroup(); }
  ~UndoGroup() { history_.EndGroup(); }
  UndoGroup(const UndoGroup&) = delete;
  UndoGroup& operator=(const UndoGroup&) = delete;

 private:
  UndoHistory& history_;
};

}  // namespace vellora::layout
