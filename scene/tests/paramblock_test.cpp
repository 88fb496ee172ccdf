// Parameter blocks: items and lookups, what the panel shows, and how typed,
// clicked, dragged and wheeled values reach the callback and the undo history.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scene/descriptor.h"
#include "scene/paramblock.h"
#include "scene_test_util.h"

namespace scenetest {
namespace {

// Drives a ParamBlock the way the panel does and checks what reaches the nodes, the callback and
// the undo history. The fixture fills a block with nine items, selects three emitters and binds
// most items to variables of the first. An edit goes from the block into StoreCallback, which
// writes the value into the node it is given and appends a record to the global g_calls. Tests
// compare those records with the node variables and with what the test host has logged, so they
// clear g_calls or the logs between steps that are counted separately.
struct Call {
  int id;
  Nodo* node;
  double number;
  bool null_value;
};
std::vector<Call> g_calls;

// Ids are not row indexes: kInt is 10 but sits at index 0. Calls that take a row need Index(id),
// and an index goes stale when an item before it is deleted.
enum : int { kInt = 10, kFloat = 11, kDouble = 12, kBool = 13, kPicker = 14, kChoice = 15, kButton = 16,
             kText = 17, kOpen = 18 };

// Stores the value into the node's variable of the item, as node callbacks do.
bool StoreCallback(int id, void* value, Nodo* node) {
  double number = 0;
  // The node is null when the block has a single target; the call is then recorded but nothing is
  // stored.
  auto* spy = static_cast<SpyNode*>(node);
  if (value) {
    switch (id) {
      // These three items share ivalue, so storing through one changes what the other two show.
      case kInt: case kChoice: case kOpen:
        number = *static_cast<int32_t*>(value);
        if (spy) spy->ivalue = static_cast<int32_t>(number);
        break;
      case kFloat:
        number = *static_cast<float*>(value);
        if (spy) spy->fvalue = static_cast<float>(number);
        break;
      case kDouble:
        number = *static_cast<double*>(value);
        if (spy) spy->dvalue = number;
        break;
      case kBool:
        number = *static_cast<bool*>(value);
        if (spy) spy->bvalue = number != 0;
        break;
      default: break;
    }
  }
  // A null value is recorded with number 0, so null_value is what tells a button press from a
  // stored zero.
  g_calls.push_back({id, node, number, value == nullptr});
  return true;
}

// The first two entries are the real choices; index 2 counts as past the end. The second argument
// is the value stored in the node, not a position.
ItemList g_choices[3];

class ParamBlockTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    g_calls.clear();
    g_choices[0].Set("Low", 5);
    g_choices[1].Set("High", 9);
    g_choices[2].Set("", 0);
    // The last three numbers are minimum, maximum and step; the step is what one wheel notch or
    // one dragged pixel adds.
    block.AddItem(kInt, "Count", PIT_INT, 0, 10, 1);
    block.AddItem(kFloat, "Position X", PIT_FLOAT, 0, 10, 0.1f);
    // A minimum of 666 means no lower bound, so -1e6 can be typed here, while the maximum of 100
    // still refuses 101.
    block.AddItem(kDouble, "Density", PIT_DOUBLE, 666.0f, 100, 0.5f);
    block.AddItem(kBool, "Active", PIT_BOOL, 0, 0, 0);
    block.AddItem(kPicker, "Link to", PIT_PICKER, 0, 0, 0);
    block.AddItem(kChoice, "Mode", PIT_CHOICE, g_choices);
    block.AddItem(kButton, "Go", PIT_BUTTON, 0, 0, 0);
    block.AddItem(kText, "Prefix", PIT_TEXT, 0, 0, 0);
    block.AddItem(kOpen, "Free", PIT_INT, 4, 4, 1);  // min == max: no clamping
    // This hands the block its callback. A block that never gets one refuses edits, as the
    // read-only test below shows.
    ASSERT_NE(block.CreateParamBlock(nullptr, StoreCallback, 0), nullptr);

    // Three selected nodes; the panel shows the first one's variables.
    for (int i = 0; i < 3; ++i) {
      nodes[i] = Add(NT_EMITTER, "Circle");
      nodes[i]->AddToSelection(true);
    }
    Bind(nodes[0]);
  }

  // The block keeps these addresses and reads through them later, so a bound node must outlive the
  // binding or be replaced by another Bind. The last argument enables the row. Picker, button and
  // text stay unbound here, and tests that need them bind their own buffers.
  void Bind(SpyNode* n) {
    block.SetItem(kInt, &n->ivalue, true);
    block.SetItem(kFloat, &n->fvalue, true);
    block.SetItem(kDouble, &n->dvalue, true);
    block.SetItem(kBool, &n->bvalue, true);
    block.SetItem(kChoice, &n->ivalue, true);
    block.SetItem(kOpen, &n->ivalue, true);
  }

  int Index(int id) { return block.FindItem(id); }

  ParamBlock block;
  SpyNode* nodes[3] = {};
};

TEST_F(ParamBlockTest, LookupsAndMessages) {
  EXPECT_EQ(block.count, 9);
  // The label search ignores case: "density" finds "Density", the third item added.
  EXPECT_EQ(block.GetItemIndex("density"), 2);
  EXPECT_EQ(block.IndexOfItem(block.Item(3)), 3);
  EXPECT_EQ(block.GetItem(kInt), &nodes[0]->ivalue);
  host.logs.clear();
  EXPECT_EQ(block.FindItem(999), -1);
  EXPECT_EQ(block.GetItem(999), nullptr);
  EXPECT_EQ(block.GetItemIndex("nothing"), -1);
  // Each of the three failed lookups logs the same line once, whether it searched by id or by
  // label.
  EXPECT_EQ(host.logs, std::vector<std::string>(3, "Error in ParamBlock: item not found"));

  // An unknown id in SetItem is reported in a message box, unlike the lookups above, which write
  // to the log.
  block.SetItem(999, nullptr, true);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0], "ParameterBlock error: Item not found in SetItem");

  host.logs.clear();
  EXPECT_FALSE(block.UpdateItemList(999, g_choices));
  EXPECT_EQ(host.logs, std::vector<std::string>{"ParameterBlock error: Item not found in UpdateItemList"});
  // The id exists, but an integer item has no list to replace, so the update is refused.
  EXPECT_FALSE(block.UpdateItemList(kInt, g_choices));
  EXPECT_TRUE(block.UpdateItemList(kChoice, g_choices));

  block.DelItem(kButton);
  block.DelItem(kButton);  // absent: nothing
  EXPECT_EQ(block.count, 8);
  // "Prefix" was at index 7; removing the button at index 6 moves it down by one.
  EXPECT_EQ(block.GetItemIndex("Prefix"), 6);

  std::string long_label(300, 'L');
  block.SetLabel(kText, long_label.c_str());
  // 300 characters are cut to 255 here and to 31 in a list entry, with the terminator still in
  // place.
  EXPECT_EQ(std::strlen(block.Item(6)->label), 255u);
  ItemList entry;
  entry.Set(long_label.c_str(), 3);
  EXPECT_EQ(std::strlen(entry.label), 31u);
}

TEST_F(ParamBlockTest, ValueTexts) {
  // Values are set straight in the node: the texts are read through the bound pointers at each
  // call, so no new SetItem is needed.
  nodes[0]->ivalue = 9;
  nodes[0]->fvalue = 2.0f;
  nodes[0]->bvalue = true;
  char empty[8] = "";
  char linked[8] = "Box01";
  EXPECT_EQ(block.ValueText(Index(kInt)), "9");
  EXPECT_EQ(block.ValueText(Index(kFloat)), "2.0");
  EXPECT_EQ(block.ValueText(Index(kBool)), "Yes");
  EXPECT_EQ(block.RowStyle(Index(kBool)).state_image, 2);
  // The choice item reads the same ivalue of 9 and shows the label of the entry whose value
  // matches.
  EXPECT_EQ(block.ValueText(Index(kChoice)), "High");
  nodes[0]->ivalue = 7;  // no entry has it
  EXPECT_EQ(block.ValueText(Index(kChoice)), "");
  EXPECT_EQ(block.ValueText(Index(kPicker)), "-");  // unbound
  block.SetItem(kPicker, empty, true);
  EXPECT_EQ(block.ValueText(Index(kPicker)), "void");
  EXPECT_EQ(block.RowStyle(Index(kPicker)).value_text, 0xFF0000u);
  // Binding again with the enabled flag off keeps the text readable and changes only how the row
  // is drawn.
  block.SetItem(kPicker, linked, false);
  EXPECT_EQ(block.ValueText(Index(kPicker)), "Box01");
  EXPECT_EQ(block.RowStyle(Index(kPicker)).value_text, 0x6E6E6Eu);  // disabled: grey
  EXPECT_EQ(block.RowStyle(Index(kFloat)).value_background, 0xE6E6E6u);  // "Position X"
  EXPECT_EQ(block.RowStyle(Index(kInt)).value_background, 0xFFFFFFu);
  EXPECT_TRUE(block.RowStyle(Index(kButton)).button_row);
  EXPECT_EQ(block.ValueText(Index(kButton)), "-");  // unbound, like every other item
  int32_t state = 1;
  block.SetItem(kButton, &state, true);
  EXPECT_EQ(block.ValueText(Index(kButton)), "");  // the button shows its label
}

// One row of the table: text typed into an item and whether it is accepted. When applied is false,
// stored is not looked at.
struct TypedCase {
  const char* title;
  int id;
  const char* text;
  bool applied;
  double stored;  // the value each selected node holds afterwards
};

class TypedValues : public ParamBlockTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedValues, ReachEverySelectedNodeOnceOrNotAtAll) {
  const TypedCase& c = GetParam();
  // Each variable starts at 3, so typing "3" is the unchanged case and 3.0 is the value the first
  // undo record must hold.
  for (SpyNode* n : nodes) {
    n->ivalue = 3;
    n->fvalue = 3.0f;
    n->dvalue = 3.0;
  }
  // The host gets undo values as untyped pointers, so the reader must match the item's type or it
  // would read the wrong bytes. The unary plus turns each lambda into a plain function pointer,
  // which gives the branches one common type.
  host.undo_reader = c.id == kInt || c.id == kOpen
                         ? +[](void* v) { return static_cast<double>(*static_cast<int32_t*>(v)); }
                     : c.id == kDouble ? +[](void* v) { return *static_cast<double*>(v); }
                                       : +[](void* v) { return static_cast<double>(*static_cast<float*>(v)); };
  int repaints = host.repaints;
  EXPECT_EQ(block.ApplyTyped(Index(c.id), c.text), c.applied);
  // A refused text must leave no trace: no callback and no undo record.
  if (!c.applied) {
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(host.undo.empty());
    return;
  }
  ASSERT_EQ(g_calls.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g_calls[i].node, nodes[i]);
    // The number has passed through the item's own type, so float rows need values a float holds
    // exactly. 4.5 works; 4.1 would come back as about 4.0999999 and fail.
    EXPECT_DOUBLE_EQ(g_calls[i].number, c.stored);
  }
  // One edit gives two records, the old value with second false and the new one with second true,
  // however many nodes it touched.
  ASSERT_EQ(host.undo.size(), 2u);
  EXPECT_FALSE(host.undo[0].second);
  EXPECT_EQ(host.undo[0].count, 3);
  EXPECT_DOUBLE_EQ(host.undo[0].value, 3.0);
  EXPECT_TRUE(host.undo[1].second);
  EXPECT_DOUBLE_EQ(host.undo[1].value, c.stored);
  EXPECT_GT(host.repaints, repaints);
}

// Typed values outside the bounds are refused, not clamped: with 0 to 10, "10" passes while "12"
// and "-1" fail. "nan" needs a check of its own, because a comparison such as value > max is false
// for it. "-1e39" fails although the item has no lower bound and a double could hold it, since a
// float ends near 3.4e38.
INSTANTIATE_TEST_SUITE_P(
    Table, TypedValues,
    ::testing::Values(TypedCase{"IntAboveMaxRefused", kInt, "12", false, 0},
                      TypedCase{"IntInRange", kInt, "7", true, 7},
                      TypedCase{"IntAtMax", kInt, "10", true, 10},
                      TypedCase{"IntBelowMinRefused", kInt, "-1", false, 0},
                      TypedCase{"NotANumberRefused", kInt, "abc", false, 0},
                      TypedCase{"SameValueRefused", kInt, "3", false, 0},
                      TypedCase{"FloatInRange", kFloat, "4.5", true, 4.5},
                      TypedCase{"FloatAboveMaxRefused", kFloat, "10.5", false, 0},
                      TypedCase{"DoubleWithoutLowerBound", kDouble, "-1e6", true, -1e6},
                      TypedCase{"DoubleAboveMaxRefused", kDouble, "101", false, 0},
                      TypedCase{"EqualBoundsDoNotLimit", kOpen, "9999", true, 9999},
                      TypedCase{"NanRefusedWithinBounds", kFloat, "nan", false, 0},
                      TypedCase{"FloatTextRefused", kFloat, "abc", false, 0},
                      TypedCase{"InfinityRefusedWithoutLowerBound", kDouble, "-inf", false, 0},
                      TypedCase{"BeyondAFloatRefused", kDouble, "-1e39", false, 0}),
    [](const ::testing::TestParamInfo<TypedCase>& info) { return std::string(info.param.title); });

// A page's block edits the selected nodes of its own kind (and class, for a
// class's page); with none of them selected, the node it shows; never a node
// of another kind or class, whose fields lie elsewhere.
struct PageClass : Descriptor {
  // The tests use this class for its identity: which descriptor a node points to decides whether
  // the page may edit it.
  void* Create() override { return nullptr; }
};

TEST_F(ParamBlockTest, APageEditsTheNodeItShowsNeverAnotherKind) {
  PageClass mine, other;
  mine.param_block = &block;
  nodes[0]->descriptor = nodes[1]->descriptor = &mine;
  // This node is an emitter like the others, so only the class check can keep it out; the mesh
  // below is what the kind check must stop.
  nodes[2]->descriptor = &other;
  SpyNode* mesh = Add(NT_MESH, "Mesh");
  block.node_types = NT_EMITTER;
  block.class_page = true;
  // The shown node is the fallback target when no selected node fits the page.
  block.ShowNode(nodes[0]);
  struct Case {
    const char* name;
    std::vector<SpyNode*> selected;
    std::vector<SpyNode*> edited;
  };
  const std::vector<Case> cases = {
      {"the class's nodes selected", {nodes[0], nodes[1]}, {nodes[0], nodes[1]}},
      {"another class's emitter selected with one of them", {nodes[2], nodes[1]}, {nodes[1]}},
      {"a mesh selected", {mesh}, {nodes[0]}},
      {"another class's emitter selected", {nodes[2]}, {nodes[0]}},
      {"nothing selected", {}, {nodes[0]}},
  };
  float typed = 1.0f;
  for (const Case& c : cases) {
    ClearSelection();
    for (SpyNode* n : c.selected) n->AddToSelection(true);
    g_calls.clear();
    // The value must change for each case, because typing the current value is refused. The five
    // cases type 2 to 6, inside the item's 0 to 10.
    typed += 1.0f;
    EXPECT_TRUE(block.ApplyTyped(Index(kFloat), std::to_string(typed).c_str())) << c.name;
    ASSERT_EQ(g_calls.size(), c.edited.size()) << c.name;
    for (std::size_t i = 0; i < c.edited.size(); ++i) EXPECT_EQ(g_calls[i].node, c.edited[i]) << c.name;
  }
  // The node shown goes: the page edits nothing, and says nothing wrong.
  ClearSelection();
  mesh->AddToSelection(true);
  g_calls.clear();
  nodes[0]->descriptor = nullptr;
  delete nodes[0];
  nodes[0] = nullptr;
  // Deleting the node makes the block forget it, so there is no fallback target left.
  EXPECT_EQ(block.shown_node(), nullptr);
  // The items still point into the deleted node; without a new binding the next edit would read
  // freed memory.
  Bind(nodes[1]);
  block.ApplyTyped(Index(kFloat), "9");
  EXPECT_TRUE(g_calls.empty());
  // The descriptors are locals of this test while the nodes outlive it, so the nodes must let go
  // of them first.
  nodes[1]->descriptor = nodes[2]->descriptor = nullptr;
}

// With multi off, an edit makes one callback with a null node and an undo record with count 0,
// although three nodes are selected.
TEST_F(ParamBlockTest, SingleTargetBlockCallsOnceWithoutNode) {
  block.multi = false;
  EXPECT_TRUE(block.ApplyTyped(Index(kInt), "6"));
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].node, nullptr);
  EXPECT_EQ(host.undo[0].count, 0);
  g_calls.clear();
  // Passing three nodes makes no difference: a single-target block still calls back once.
  EXPECT_TRUE(block.ApplyToNodes(kInt, &nodes[1]->ivalue, 3, reinterpret_cast<Nodo**>(nodes)));
  EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(ParamBlockTest, ApplyToNodesAndReadOnlyBlock) {
  int32_t value = 8;
  // The order differs from the selection and nodes[1] is left out, which shows that the given
  // array decides, not the selection.
  Nodo* two[2] = {nodes[2], nodes[0]};
  EXPECT_TRUE(block.ApplyToNodes(kInt, &value, 2, two));
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].node, nodes[2]);
  EXPECT_EQ(nodes[2]->ivalue, 8);
  EXPECT_TRUE(host.undo.empty());  // the undo history itself puts values back this way

  // No CreateParamBlock call follows, so this block has no callback and each way of editing it
  // must leave the count at 2.
  ParamBlock read_only;
  read_only.AddItem(1, "X", PIT_INT, 0, 10, 1);
  read_only.SetItem(1, &nodes[0]->ivalue, true);
  EXPECT_FALSE(read_only.ApplyToNodes(1, &value, 2, two));
  EXPECT_FALSE(read_only.ApplyTyped(0, "5"));
  read_only.ApplyChange(1, &value);
  EXPECT_EQ(g_calls.size(), 2u);
}

TEST_F(ParamBlockTest, ClicksChoicesAndButtons) {
  // A check box records its variable's bytes (one here), which the float
  // reader would overrun; this test reads no recorded value.
  host.undo_reader = [](void*) { return 0.0; };
  EXPECT_EQ(block.ClickValue(Index(kBool)), ParamClick::Applied);
  // The click reads the shown node's box, but the new state goes to the other selected nodes too.
  EXPECT_TRUE(nodes[1]->bvalue);
  EXPECT_EQ(block.ClickValue(Index(kPicker)), ParamClick::Applied);
  EXPECT_TRUE(g_calls.back().null_value);
  // A click on the row does nothing for a button; the press comes through PressButton, with a null
  // value per selected node.
  EXPECT_EQ(block.ClickValue(Index(kButton)), ParamClick::None);
  g_calls.clear();
  block.PressButton(Index(kButton));
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_TRUE(g_calls[0].null_value);

  nodes[0]->ivalue = 9;
  EXPECT_EQ(block.ClickValue(Index(kChoice)), ParamClick::OpenChoices);
  // The list opens on the current entry: 9 is the value of entry 1.
  EXPECT_EQ(CurrentParamEditor().choice, 1);
  g_calls.clear();
  EXPECT_TRUE(block.ApplyChoice(Index(kChoice), 0));
  // Choosing entry 0 stores its value, 5, not its index.
  EXPECT_EQ(nodes[2]->ivalue, 5);
  EXPECT_FALSE(block.ApplyChoice(Index(kChoice), 2));  // past the end of the list
  EXPECT_EQ(g_calls.size(), 3u);

  // An empty text shows "void" but opens empty: leaving the box as it opened
  // stores the empty text again, never the mark.
  char prefix[16] = "";
  block.SetItem(kText, prefix, true);
  EXPECT_EQ(block.ValueText(Index(kText)), "void");
  EXPECT_EQ(block.ClickValue(Index(kText)), ParamClick::OpenEditor);
  EXPECT_EQ(CurrentParamEditor().text, "");
  // The buffer changes behind the block's back; the next click reads it again and opens with the
  // new text.
  std::snprintf(prefix, sizeof prefix, "abc");
  EXPECT_EQ(block.ClickValue(Index(kText)), ParamClick::OpenEditor);
  EXPECT_EQ(CurrentParamEditor().text, "abc");
  EditNextItem(false);  // onto the integer item
  EXPECT_EQ(CurrentParamEditor().index, Index(kOpen));
  EXPECT_TRUE(CurrentParamEditor().edit_open);
  EditNextItem(false);  // nothing below the last item
  EXPECT_EQ(CurrentParamEditor().index, Index(kOpen));
  // The first step goes back from index 8 to the text item at 7, the second reaches the button at
  // 6 and closes the box.
  EditNextItem(true);
  EditNextItem(true);  // a push button cannot hold the edit box
  EXPECT_FALSE(CurrentParamEditor().edit_open);

  block.SetItem(kBool, &nodes[0]->bvalue, false);
  g_calls.clear();
  EXPECT_EQ(block.ClickValue(Index(kBool)), ParamClick::None);  // disabled
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(ParamBlockTest, RightDragIsOneUndoStepThatFollowsTheDrag) {
  nodes[0]->fvalue = 2.0f;
  // A right click that never moves changes nothing and opens no undo step.
  ASSERT_TRUE(block.BeginDrag(Index(kFloat)));
  // A zero move returns false without calling back; the undo step opens with the first real move.
  EXPECT_FALSE(block.DragBy(0));
  block.EndDrag();
  EXPECT_TRUE(host.undo.empty());
  EXPECT_TRUE(g_calls.empty());

  ASSERT_TRUE(block.BeginDrag(Index(kFloat)));
  // 10 pixels times 0.1 adds 1.0, so 2.0 becomes 3.0.
  ASSERT_TRUE(block.DragBy(10));  // ten pixels up, step 0.1
  EXPECT_NEAR(nodes[0]->fvalue, 3.0f, 1e-5f);
  EXPECT_NEAR(nodes[2]->fvalue, 3.0f, 1e-5f);
  // Each move counts from the value the last one left: 3.0 - 0.5 = 2.5, not 1.5 from the start of
  // the drag.
  ASSERT_TRUE(block.DragBy(-5));
  EXPECT_NEAR(nodes[0]->fvalue, 2.5f, 1e-5f);
  // 2.5 + 200 * 0.1 would be 22.5; a drag stops at the bound where typed text would be refused.
  ASSERT_TRUE(block.DragBy(200));  // clamped to the maximum
  EXPECT_FLOAT_EQ(nodes[0]->fvalue, 10.0f);
  block.EndDrag();
  EXPECT_FALSE(block.DragBy(1));

  // The first move writes both undo records, 2.0 before and 3.0 after. Later moves add none; they
  // pass their values, 2.5 and 10.0, to the host as drag values.
  ASSERT_EQ(host.undo.size(), 2u);
  EXPECT_FALSE(host.undo[0].second);
  EXPECT_DOUBLE_EQ(host.undo[0].value, 2.0);
  EXPECT_TRUE(host.undo[1].second);
  EXPECT_NEAR(host.undo[1].value, 3.0, 1e-5);
  ASSERT_EQ(host.drag_values.size(), 2u);
  EXPECT_NEAR(host.drag_values[0], 2.5, 1e-5);
  EXPECT_DOUBLE_EQ(host.drag_values[1], 10.0);
}

TEST_F(ParamBlockTest, WheelStepsAreNotClamped) {
  nodes[0]->fvalue = 10.0f;
  // One notch adds one step, so 10.0 goes to 10.1, past the maximum of 10. Two notches down take
  // the integer from 0 to -2, below its minimum.
  EXPECT_TRUE(block.Wheel(Index(kFloat), 1));
  EXPECT_NEAR(nodes[0]->fvalue, 10.1f, 1e-5f);
  nodes[0]->ivalue = 0;
  EXPECT_TRUE(block.Wheel(Index(kInt), -2));
  EXPECT_EQ(nodes[0]->ivalue, -2);
  EXPECT_FALSE(block.Wheel(Index(kBool), 1));
}

TEST_F(ParamBlockTest, IntegerValuesBeyondInt32AreHeldAtItsEnds) {
  // The standard "Id" item's range ends at 2147483648, one past int32.
  ParamBlock ids;
  // The ids are reused so that StoreCallback knows how to store these items. 2147483648 is 2^31,
  // which a float holds exactly but an int32 cannot.
  ids.AddItem(kInt, "Id", PIT_INT, 1.0f, 2147483648.0f, 0.1f);
  ids.AddItem(kOpen, "Count", PIT_INT, 666.0f, 666.0f, 1.0f);
  ASSERT_NE(ids.CreateParamBlock(nullptr, StoreCallback, 0), nullptr);
  // The drag adds 1000 * 0.1 to 2147483600, giving 2147483700. The bound cuts that to 2147483648,
  // which still has to be held at INT32_MAX, 2147483647. The other cases have equal bounds, so the
  // int32 limit is the one thing that stops them.
  struct Case {
    const char* title;
    int item;
    int32_t start;
    const char* typed;  // null: drag 1000 pixels up, or wheel when `wheel`
    bool wheel;
    int32_t expected;
  } cases[] = {
      {"drag clamped to the bound", kInt, 2147483600, nullptr, false, INT32_MAX},
      {"wheel past the largest", kOpen, INT32_MAX, nullptr, true, INT32_MAX},
      {"typed text past the largest", kOpen, 0, "99999999999", false, INT32_MAX},
      {"typed text past the smallest", kOpen, 0, "-99999999999", false, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    for (SpyNode* n : nodes) n->ivalue = c.start;
    ids.SetItem(c.item, &nodes[0]->ivalue, true);
    int index = ids.FindItem(c.item);
    if (c.typed) {
      EXPECT_TRUE(ids.ApplyTyped(index, c.typed));
    } else if (c.wheel) {
      // The wheel reports success even though the value cannot rise any further.
      EXPECT_TRUE(ids.Wheel(index, 1));
    } else {
      ASSERT_TRUE(ids.BeginDrag(index));
      EXPECT_TRUE(ids.DragBy(1000));
      ids.EndDrag();
    }
    for (SpyNode* n : nodes) EXPECT_EQ(n->ivalue, c.expected);
  }
}

TEST_F(ParamBlockTest, StandardItemsAndNodeBinding) {
  ParamBlock* emitters = cv::StandardParamBlock(NT_EMITTER);
  ASSERT_NE(emitters, nullptr);
  EXPECT_EQ(cv::StandardParamBlock(NT_MESH), nullptr);
  EXPECT_EQ(emitters->count, 13);
  emitters->AddTransformItems(NT_EMITTER);  // once only
  EXPECT_EQ(emitters->count, 13);
  EXPECT_GE(emitters->GetItemIndex("Xform particles"), 0);
  EXPECT_EQ(cv::StandardParamBlock(NT_DAEMON)->count, 12);
  EXPECT_GE(cv::StandardParamBlock(NT_OBJECT)->GetItemIndex("Lock animation"), 0);

  // Components follow the axis order of the preset.
  AX = 0;
  AY = 2;
  AZ = 1;
  SpyNode* parent = Add(NT_OBJECT, "Box");
  nodes[1]->SetLink(parent);
  // The control bar follows this global selection, so it is set before the node binds its block.
  selnodo = nodes[1];
  nodes[1]->position = Vector(1, 2, 3);
  // This points the shared emitter block at the node's own members; the checks below compare
  // addresses, not values.
  nodes[1]->SetParameterBlock();
  EXPECT_EQ(emitters->GetItem(1541), &nodes[1]->position.z);
  EXPECT_EQ(emitters->GetItem(5358), &nodes[1]->scale.y);
  // The link item points at the parent's own name buffer.
  EXPECT_EQ(emitters->GetItem(159), parent->name);
  EXPECT_EQ(emitters->GetItem(240), &nodes[1]->id);

  // The control bar shows the selected node's position in the same order.
  HWND bar = cv::Host().ControlBarWindow();
  EXPECT_EQ(host.fields[std::make_pair(bar, 1540)], "1.0");
  // With the axis order 0, 2, 1 the position (1, 2, 3) appears as 1.0, 3.0, 2.0.
  EXPECT_EQ(host.fields[std::make_pair(bar, 1541)], "3.0");
  EXPECT_EQ(host.fields[std::make_pair(bar, 1542)], "2.0");
}

}  // namespace
}  // namespace scenetest
