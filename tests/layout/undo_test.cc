#include "layout/undo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/layout_editor.h"
#include "layout_fixture.h"

namespace vellora::layout {
namespace {

class UndoTest : public LayoutFixture {
 protected:
  // North, East and South side by side (nested at 0, 110 and 220), named "Spring", East moved.
  LayoutEditor& ThreeImages() {
    LayoutEditor& editor = EditorWith({"North", "East", "South"});
    editor.RenameLayout("Spring");
    EntryProperties moved = editor.entries()[1].properties;
    moved.x = 500;
    moved.y = 300;
    editor.ChangeEntry(1, moved);
    return editor;
  }

  // Drags entry `index` from its corner to `to` and releases it there.
  void DragTo(size_t index, Point to) {
    const EntryProperties& p = editor_->entries()[index].properties;
    editor_->BeginDrag(index, {p.x, p.y});
    editor_->DragEntry(to);
    editor_->DropEntry();
  }
};

TEST_F(UndoTest, ClearingThreeImagesIsUndoneAndRedoneInOneStep) {
  LayoutEditor& editor = ThreeImages();
  const std::vector<Point> before = Positions();
  ASSERT_EQ(before, (std::vector<Point>{{0, 0}, {500, 300}, {220, 0}}));

  editor.ClearLayout();
  EXPECT_TRUE(editor.empty());
  EXPECT_EQ(editor.layout_name(), "");
  EXPECT_EQ(name_parameter_, "");

  editor.UndoStep();
  EXPECT_EQ(Names(), (std::vector<std::string>{"North", "East", "South"}));
  EXPECT_EQ(Positions(), before);
  EXPECT_EQ(editor.layout_name(), "Spring");
  EXPECT_EQ(name_parameter_, "Spring");

  editor.RedoStep();
  EXPECT_TRUE(editor.empty());
  EXPECT_EQ(name_parameter_, "");
  EXPECT_FALSE(editor.history().CanRedo());

  // Undoing further walks back through the move, the rename and the three additions.
  editor.UndoStep();
  editor.UndoStep();
  EXPECT_EQ(Positions()[1], (Point{110, 0}));
  editor.UndoStep();
  EXPECT_EQ(name_parameter_, "North+East+South");
}

TEST_F(UndoTest, UngroupedAdditionsAreUndoneOneAtATime) {
  LayoutEditor& editor = EditorWith({"North", "East"});

  editor.UndoStep();
  EXPECT_EQ(Names(), (std::vector<std::string>{"North"}));
  editor.UndoStep();
  EXPECT_TRUE(editor.empty());
  EXPECT_FALSE(editor.history().CanUndo());

  editor.UndoStep();  // nothing left: nothing changes
  EXPECT_TRUE(editor.empty());
  EXPECT_EQ(editor.history().redo_size(), 2u);

  editor.RedoStep();
  editor.RedoStep();
  EXPECT_EQ(Names(), (std::vector<std::string>{"North", "East"}));
  EXPECT_EQ(Positions(), (std::vector<Point>{{0, 0}, {110, 0}}));
}

TEST_F(UndoTest, ANewActionEmptiesTheRedoStack) {
  LayoutEditor& editor = EditorWith({"North", "East"});
  editor.UndoStep();
  ASSERT_TRUE(editor.history().CanRedo());

  MakeJob("South");
  ASSERT_TRUE(editor.AddImage("South"));
  EXPECT_FALSE(editor.history().CanRedo());
  editor.RedoStep();
  EXPECT_EQ(Names(), (std::vector<std::string>{"North", "South"}));
}

TEST_F(UndoTest, AnImageDraggedOffTheAreaComesBackWithItsRepeatAndPlace) {
  for (const char* name : {"North", "East", "South"}) MakeJob(name);
  LayoutEditor& editor = Editor();
  ASSERT_TRUE(editor.AddImage("North"));
  ASSERT_TRUE(editor.AddLayoutImage(1, "East",
                                    {.tiled_width_px = 3000,
                                     .tiled_height_px = 1500,
                                     .step_x = 0,
                                     .step_y = 250,
                                     .position_px = Point{1200, 800}}));
  ASSERT_TRUE(editor.AddImage("South"));
  const EntryProperties east = editor.entries()[1].properties;
  ASSERT_EQ(editor.entries()[1].span_w, 300);
  ASSERT_EQ(editor.entries()[1].span_h, 150);

  DragTo(1, {-kMediaUnits, 900});  // far off the left side
  EXPECT_EQ(Names(), (std::vector<std::string>{"North", "South"}));

  editor.UndoStep();
  ASSERT_EQ(Names(), (std::vector<std::string>{"North", "East", "South"}));
  const LayoutEntry& back = editor.entries()[1];
  EXPECT_EQ(back.properties, east);  // the place it had before the drag, its repeat and steps
  EXPECT_EQ(back.span_w, 300);
  EXPECT_EQ(back.span_h, 150);

  editor.RedoStep();
  EXPECT_EQ(Names(), (std::vector<std::string>{"North", "South"}));
}

TEST_F(UndoTest, NestingAnAlreadyNestedLayoutRecordsNothing) {
  LayoutEditor& editor = EditorWith({"North", "East", "South"});
  editor.UndoStep();
  ASSERT_TRUE(editor.AddImage("South"));
  const size_t recorded = editor.history().undo_size();

  editor.NestAll();
  EXPECT_EQ(editor.history().undo_size(), recorded);
  editor.UndoStep();  // the redo stack a no-op nesting must leave alone
  editor.NestAll();
  EXPECT_TRUE(editor.history().CanRedo());
}

TEST_F(UndoTest, NestingAfterANewMediaWidthIsOneStep) {
  LayoutEditor& editor = EditorWith({"North", "East", "South"});
  const std::vector<Point> before = Positions();

  editor.SetMediaWidth(1804);  // everything half as wide on the drawing
  editor.NestAll();
  EXPECT_EQ(Positions(), (std::vector<Point>{{0, 0}, {55, 0}, {110, 0}}));

  editor.UndoStep();
  EXPECT_EQ(Positions(), before);
  EXPECT_EQ(Names().size(), 3u);  // only the nesting was undone
}

TEST_F(UndoTest, LoadingALayoutIsUndoneInOneStep) {
  LayoutEditor& editor = EditorWith({"North", "East"});
  MakeJob("Old");
  editor.RenameLayout("Stored");
  std::optional<LayoutJob> stored = editor.ComposeLayout();
  ASSERT_TRUE(stored);
  editor.ClearLayout();
  ASSERT_TRUE(editor.AddImage("Old"));

  ASSERT_TRUE(editor.LoadLayoutIntoEditor(stored->name));
  editor.UndoStep();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Old"}));
  EXPECT_EQ(name_parameter_, "Old");
  editor.RedoStep();
  EXPECT_EQ(Names(), (std::vector<std::string>{"North", "East"}));
  EXPECT_EQ(name_parameter_, "Stored");
}

// A job deleted from the source images while the history still refers to it cannot come back.
// The actions that concern it then do nothing: none of them may move or remove another image.
TEST_F(UndoTest, ActionsOfADeletedImageNeverTouchAnotherOne) {
  LayoutEditor& editor = EditorWith({"North", "East"});
  EntryProperties moved = editor.entries()[0].properties;
  moved.y = 400;
  editor.ChangeEntry(0, moved);  // North moved down
  editor.ClearLayout();
  DeleteJob("North");

  editor.UndoStep();  // the clearing: East comes back, North cannot
  EXPECT_EQ(Names(), (std::vector<std::string>{"East"}));
  EXPECT_EQ(Positions(), (std::vector<Point>{{110, 0}}));
  editor.UndoStep();  // North's move: East stays where it is
  EXPECT_EQ(Positions(), (std::vector<Point>{{110, 0}}));
  editor.UndoStep();  // East's addition
  EXPECT_TRUE(editor.empty());
  editor.UndoStep();  // North's addition: nothing there to remove
  EXPECT_FALSE(editor.history().CanUndo());

  editor.RedoStep();  // North cannot be added again
  editor.RedoStep();
  EXPECT_EQ(Names(), (std::vector<std::string>{"East"}));
  editor.RedoStep();  // North's move
  EXPECT_EQ(Positions(), (std::vector<Point>{{110, 0}}));
  editor.RedoStep();  // the clearing removes East
  EXPECT_TRUE(editor.empty());
}

TEST_F(UndoTest, DraggingSnapsStaysOnTheMediaAndIsOneUndoStep) {
  MakeJob("North");
  MakeJob("East", {.width_px = 400});
  LayoutEditor& editor = Editor();
  ASSERT_TRUE(editor.AddImage("North"));  // (0, 0), 100 x 50: centre line at 50
  ASSERT_TRUE(editor.AddImage("East"));   // (110, 0), 40 x 50

  editor.BeginDrag(1, {150, 20});  // grabbed 40 right of its corner, 20 down
  editor.DragEntry({37 + 40, 300 + 20});
  EXPECT_EQ(Positions()[1], (Point{30, 300}));  // its centre, 7 off, onto North's centre line
  EXPECT_EQ(editor.guides(), (Guides{50, -1}));
  editor.DragEntry({38 + 40, 300 + 20});
  EXPECT_EQ(Positions()[1], (Point{38, 300}));  // 8 off: no snap
  EXPECT_EQ(editor.guides(), Guides{});
  editor.DragEntry({2000, -500});
  EXPECT_EQ(Positions()[1], (Point{kMediaUnits - 40, 0}));  // kept on the media
  EXPECT_TRUE(editor.entries()[1].selected);                // and marked: far right
  editor.DragEntry({400, 220});
  EXPECT_FALSE(editor.entries()[1].selected);
  editor.DropEntry();
  EXPECT_EQ(Positions()[1], (Point{360, 200}));
  EXPECT_EQ(editor.guides(), Guides{});
  EXPECT_FALSE(editor.dragged());

  editor.UndoStep();
  EXPECT_EQ(Positions()[1], (Point{110, 0}));
  editor.UndoStep();
  EXPECT_EQ(Names(), (std::vector<std::string>{"North"}));
}

TEST_F(UndoTest, OnlyAPointerMoreThanSeventyUnitsOffTheAreaRemoves) {
  MakeJob("North");
  LayoutEditor& editor = Editor();
  ASSERT_TRUE(editor.AddImage("North"));
  struct Case {
    int32_t pointer_x;
    bool removed;
  };
  const Case cases[] = {
      {-70, false}, {-71, true}, {kMediaUnits + 70, false}, {kMediaUnits + 71, true}};
  const size_t added = editor.history().undo_size();
  for (const Case& c : cases) {
    editor.BeginDrag(0, {0, 0});
    editor.DragEntry({c.pointer_x, 0});
    EXPECT_EQ(editor.entries()[0].selected, c.removed) << c.pointer_x;
    editor.DropEntry();
    EXPECT_EQ(editor.empty(), c.removed) << c.pointer_x;
    if (editor.history().undo_size() > added) editor.UndoStep();  // a removal or a move
    EXPECT_EQ(Positions(), (std::vector<Point>{{0, 0}})) << c.pointer_x;
  }
}

}  // namespace
}  // namespace vellora::layout
