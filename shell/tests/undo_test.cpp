// The undo history: parameter edits through a real parameter block, node
// transforms through the node page's item handler, cutting, walking past
// either end, and nodes that are destroyed.

#include <gtest/gtest.h>

#include "host/host.h"
#include "scene/anifloat.h"
#include "scene/nodo.h"
#include "scene/paramblock.h"
#include "scene/expression.h"
#include "scene/timeline.h"
#include "shell/undo.h"

namespace {

// The host of a window: records every edit in the program's history.
struct RecordingHost : cv::HostServices {
  RecordingHost() { previous = cv::SetHostServices(this); }
  ~RecordingHost() override { cv::SetHostServices(previous == &cv::HeadlessHost() ? nullptr : previous); }
  void UndoParamStep(bool after, int count, Nodo** nodes, ParamBlock* block, int item, void* value) override {
    cv::Undo().UndoParamStep(after, count, nodes, block, item, value);
  }
  void UndoRemoveNode(Nodo* node) override { cv::Undo().UndoRemoveNode(node); }
  void UndoParamDragValue(void* value) override { cv::Undo().UndoParamDragValue(value); }
  void UndoParamCurve(ParamBlock* block, int item, ANIFloat* record, const Envelope* before) override {
    cv::Undo().UndoParamCurve(block, item, record, before);
  }
  cv::HostServices* previous = nullptr;
};

constexpr int kDensity = 1, kCount = 2;
double density = 0.0;
int32_t particle_count = 0;
float level = 0.0f;

bool Store(int id, void* value, Nodo*) {
  if (id == kDensity) density = *static_cast<double*>(value);
  if (id == kCount) particle_count = *static_cast<int32_t*>(value);
  return true;
}

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cv::Undo().ClearUndo();
    density = 1.0;
    particle_count = 10;
    block.multi = false;
    block.AddItem(kDensity, "Density", PIT_DOUBLE, 666.0f, 666.0f, 0.5f);
    block.AddItem(kCount, "Count", PIT_INT, 666.0f, 666.0f, 1.0f);
    ASSERT_NE(block.CreateParamBlock(nullptr, Store, 0), nullptr);
    block.SetItem(kDensity, &density, true);
    block.SetItem(kCount, &particle_count, true);
  }
  void TearDown() override {
    cv::Undo().ClearUndo();
    DeleteNodos(NT_ALL);
    ClearSelection();
  }
  void Type(int id, const char* text) { ASSERT_TRUE(block.ApplyTyped(block.FindItem(id), text)); }

  RecordingHost host;
  ParamBlock block;
};

TEST_F(UndoTest, ParameterEditsGoBackAndForthAtFullWidth) {
  Type(kDensity, "2.123456789012");
  Type(kDensity, "3.5");
  ASSERT_EQ(cv::Undo().size(), 2u);
  cv::Undo().ApplyUndo(1);
  EXPECT_EQ(density, 2.123456789012) << "a double keeps all eight bytes";
  cv::Undo().ApplyUndo(2);
  EXPECT_EQ(density, 3.5);

  // Undo past the first step: nothing more; the first stays current, not
  // done, and Redo applies it again.
  for (int i = 0; i < 4; ++i) cv::Undo().ApplyUndo(1);
  EXPECT_EQ(density, 1.0);
  EXPECT_EQ(cv::Undo().current(), 0);
  EXPECT_FALSE(cv::Undo().step(0)->done);
  EXPECT_FALSE(cv::Undo().CanUndo());
  cv::Undo().ApplyUndo(2);
  EXPECT_EQ(density, 2.123456789012);
  cv::Undo().ApplyUndo(2);
  cv::Undo().ApplyUndo(2);  // past the last: nothing
  EXPECT_EQ(density, 3.5);
  EXPECT_FALSE(cv::Undo().CanRedo());
}

TEST_F(UndoTest, ANewEditCutsWhatCouldBeRedone) {
  Type(kCount, "11");
  Type(kCount, "12");
  Type(kCount, "13");
  cv::Undo().ApplyUndo(1);
  cv::Undo().ApplyUndo(1);
  EXPECT_EQ(particle_count, 11);
  Type(kDensity, "7");
  ASSERT_EQ(cv::Undo().size(), 2u);
  EXPECT_EQ(cv::Undo().step(1)->item, kDensity);
  cv::Undo().ApplyUndo(1);
  cv::Undo().ApplyUndo(1);
  EXPECT_EQ(particle_count, 10);
  EXPECT_EQ(density, 1.0);
}

TEST_F(UndoTest, TransformsAndDestroyedNodes) {
  Nodo* nodes[3];
  for (Nodo*& n : nodes) {
    n = new Nodo;
    n->type = NT_DAEMON;
    n->AttachToList();
    n->position = Vector(1, 2, 3);
  }
  cv::Undo().UndoTransformStep(false, 3, nodes, 2);
  for (Nodo* n : nodes) n->position = n->position + Vector(10, 0, 0);
  cv::Undo().UndoTransformStep(true, 3, nodes, 2);
  cv::Undo().UndoTransformStep(false, 1, nodes, 4);
  nodes[0]->scale = Vector(2, 2, 2);
  cv::Undo().UndoTransformStep(true, 1, nodes, 4);

  // Destroying the only node of the scale step removes that step; the move
  // keeps the other two with their values.
  DeleteNodo(nodes[0], false);
  ASSERT_EQ(cv::Undo().size(), 1u);
  EXPECT_EQ(cv::Undo().current(), 0);
  ASSERT_EQ(cv::Undo().step(0)->nodes.size(), 2u);
  EXPECT_EQ(cv::Undo().step(0)->old_position.size(), 2u);
  EXPECT_EQ(cv::Undo().step(0)->new_position.size(), 2u);

  cv::Undo().ApplyUndo(1);
  for (Nodo* n : {nodes[1], nodes[2]}) EXPECT_EQ(n->position, Vector(1, 2, 3));
  cv::Undo().ApplyUndo(2);
  for (Nodo* n : {nodes[1], nodes[2]}) EXPECT_EQ(n->position, Vector(11, 2, 3));
}

TEST_F(UndoTest, ItemWidthsAndARedoNeverRecorded) {
  EXPECT_EQ(cv::ItemValueWidth(&block, kDensity), sizeof(double));
  EXPECT_EQ(cv::ItemValueWidth(&block, kCount), sizeof(int32_t));
  EXPECT_EQ(cv::ItemValueWidth(nullptr, kCount), 0u);
  // An edit whose after call never came: Redo has no new value to apply.
  double old = 4.0;
  cv::Undo().UndoParamStep(false, 0, nullptr, &block, kDensity, &old);
  cv::Undo().ApplyUndo(2);
  EXPECT_EQ(density, 1.0);
  cv::Undo().ApplyUndo(1);
  EXPECT_EQ(density, 4.0);
}

// A value typed, or dragged, on a keyed parameter becomes its key at the
// current frame, in the same undo step as the value: Undo takes the key away
// (a drag's whole curve back as it was before its first move), Redo gives it
// back. Driven by an expression, the parameter refuses the value.
TEST_F(UndoTest, ValuesSetByHandOnAKeyedParameterAreKeys) {
  constexpr int kLevel = 3;
  level = 2.0f;
  block.AddItem(kLevel, "Level", PIT_FLOAT, 666.0f, 666.0f, 0.5f);
  block.SetItem(kLevel, &level, true);
  block.callback = [](int id, void* value, Nodo* node) {
    if (id == kLevel) level = *static_cast<float*>(value);
    return Store(id, value, node);
  };
  ANIFloat* record = CreateANI(nullptr, &level, ANI_FLOAT, "Level", 666.0f, 666.0f);
  record->Animate(false);
  ASSERT_GT(record->envelope->Last()->time, 4.0f);
  const Envelope flat = *record->envelope;
  const int was_frame = frame;
  frame = 3;

  Type(kLevel, "4");
  ASSERT_NE(record->envelope->FindKey(3.0f), nullptr);
  EXPECT_EQ(record->envelope->FindKey(3.0f)->value, 4.0f);
  EXPECT_EQ(record->envelope->Evaluate(3.0f), 4.0f);
  EXPECT_EQ(cv::Undo().size(), 1u);
  cv::Undo().ApplyUndo(1);
  EXPECT_EQ(record->envelope->FindKey(3.0f), nullptr);
  EXPECT_EQ(record->envelope->samples, flat.samples);
  EXPECT_EQ(level, 2.0f);
  cv::Undo().ApplyUndo(2);
  EXPECT_EQ(record->envelope->FindKey(3.0f)->value, 4.0f);
  EXPECT_EQ(level, 4.0f);
  cv::Undo().ApplyUndo(1);

  // A drag: one step, whose undo gives the curve of before its first move.
  const int row = block.FindItem(kLevel);
  ASSERT_TRUE(block.BeginDrag(row));
  block.DragBy(2);
  block.DragBy(3);
  block.EndDrag();
  EXPECT_EQ(record->envelope->FindKey(3.0f)->value, 4.5f);
  cv::Undo().ApplyUndo(1);
  EXPECT_EQ(record->envelope->FindKey(3.0f), nullptr);
  EXPECT_EQ(level, 2.0f);

  // An expression drives it: the typed value is refused, no step recorded.
  const std::size_t steps = cv::Undo().size();
  AddExpressionTerm(record, EXPR_NUMERIC, nullptr);
  block.ApplyTyped(row, "7");
  EXPECT_EQ(level, 2.0f);
  EXPECT_EQ(cv::Undo().size(), steps);
  EXPECT_FALSE(block.BeginDrag(row));
  RemANI(record);
  frame = was_frame;
}

// A curve edited in the envelope editor: an edit that changed no key records
// nothing; undo and redo give the curve back as it was, with its samples and
// the parameter's value; a record deleted since leaves the step without effect.
TEST_F(UndoTest, EnvelopeEdits) {
  float value = 2.0f;
  ANIFloat* record = CreateANI(nullptr, &value, ANI_FLOAT, "Value", 666.0f, 666.0f);
  record->Animate(false);
  const Envelope flat = *record->envelope;
  EXPECT_FALSE(cv::Undo().UndoEnvelopeEdit(record, flat));
  EXPECT_EQ(cv::Undo().size(), 0u);

  const float middle = record->envelope->Last()->time / 2;
  record->envelope->InsertKey(middle, 5.0f);
  record->Resample();
  ASSERT_TRUE(cv::Undo().UndoEnvelopeEdit(record, flat));
  const float raised = record->envelope->Evaluate(middle);
  EXPECT_EQ(raised, 5.0f);

  cv::Undo().ApplyUndo(1);
  EXPECT_EQ(record->envelope->KeyCount(), 2);
  EXPECT_EQ(record->envelope->Evaluate(middle), 2.0f);
  EXPECT_EQ(record->envelope->samples, flat.samples);
  cv::Undo().ApplyUndo(2);
  EXPECT_EQ(record->envelope->KeyCount(), 3);
  EXPECT_EQ(record->envelope->Evaluate(middle), raised);

  RemANI(record);
  cv::Undo().ApplyUndo(1);  // nothing to apply it to
  EXPECT_EQ(FindANI(&value), nullptr);
}

// A key that gives a plain parameter its curve, and a curve removed: undo
// takes the curve away (or gives it back with its keys), redo the reverse.
TEST_F(UndoTest, CurveMadeAndRemoved) {
  float value = 2.0f;
  ANIFloat* record = CreateANI(nullptr, &value, ANI_FLOAT, "Value", 666.0f, 666.0f);
  EXPECT_FALSE(cv::Undo().UndoEnvelopeEdit(record, nullptr));  // no curve before or after

  AddKeyANI(5, &value);
  ASSERT_NE(record->envelope, nullptr);
  ASSERT_TRUE(cv::Undo().UndoEnvelopeEdit(record, nullptr));
  const int keys = record->envelope->KeyCount();
  cv::Undo().ApplyUndo(1);
  EXPECT_EQ(record->envelope, nullptr);
  EXPECT_FALSE(IsANIAnimated(&value));
  cv::Undo().ApplyUndo(2);
  ASSERT_NE(record->envelope, nullptr);
  EXPECT_EQ(record->envelope->KeyCount(), keys);
  EXPECT_NE(record->envelope->FindKey(5.0f), nullptr);

  record->envelope->First()->value = 9.0f;  // frame 0, the current time
  record->Resample();
  const Envelope before = *record->envelope;
  record->Clear();
  ASSERT_TRUE(cv::Undo().UndoEnvelopeEdit(record, &before));
  cv::Undo().ApplyUndo(1);
  ASSERT_NE(record->envelope, nullptr);
  EXPECT_EQ(record->envelope->KeyCount(), keys);
  EXPECT_EQ(value, 9.0f) << "the parameter follows the curve given back at the current time";
  cv::Undo().ApplyUndo(2);
  EXPECT_EQ(record->envelope, nullptr);
  RemANI(record);
}

// What drives a parameter beside its curve (expression terms, texture
// binding): an edit of it is recorded though no key changed and comes back
// exactly; a source record deleted since leaves its term reading nothing.
TEST_F(UndoTest, ExpressionAndTextureBindingComeBack) {
  float value = 0.0f, other = 0.0f;
  ANIFloat* record = CreateANI(nullptr, &value, ANI_FLOAT, "Value", 666.0f, 666.0f);
  ANIFloat* source = CreateANI(nullptr, &other, ANI_FLOAT, "Source", 666.0f, 666.0f);
  record->Animate(false);
  auto* rock = new Nodo();
  rock->type = NT_OBJECT;
  rock->AttachToList();
  const Envelope curve = *record->envelope;
  cv::ChannelParts before;
  before.drive = cv::CaptureDrive(record);
  EXPECT_FALSE(cv::Undo().UndoEnvelopeEdit(record, &curve, &before));

  AddExpressionTerm(record, EXPR_TIME)->coefficient = 2.0f;
  AddExpressionTerm(record, EXPR_RECORD, source)->op = EXPR_MUL;
  record->texture_node = rock;
  record->texture_min = 0.25f;
  record->texture_max = 4.0f;
  other = 1.5f;
  ResampleExpression(record);  // as the editor does after each edit
  ASSERT_TRUE(cv::Undo().UndoEnvelopeEdit(record, &curve, &before));
  const cv::DriveState edited = cv::CaptureDrive(record);
  const std::vector<Vector> drawn = record->envelope->samples;

  cv::Undo().ApplyUndo(1);
  EXPECT_FALSE(record->HasExpression());
  EXPECT_EQ(record->texture_node, nullptr);
  EXPECT_EQ(record->texture_max, 1.0f);
  EXPECT_EQ(record->envelope->samples, curve.samples);
  cv::Undo().ApplyUndo(2);
  EXPECT_EQ(cv::CaptureDrive(record), edited);
  EXPECT_EQ(record->texture_node, rock);
  ASSERT_TRUE(record->FirstTerm() && record->FirstTerm()->next);
  EXPECT_EQ(record->FirstTerm()->next->record, source);
  EXPECT_EQ(record->envelope->samples, drawn) << "drawn from the expression again";

  RemANI(source);
  cv::Undo().ApplyUndo(1);
  cv::Undo().ApplyUndo(2);
  ASSERT_TRUE(record->FirstTerm() && record->FirstTerm()->next);
  EXPECT_EQ(record->FirstTerm()->next->source, EXPR_NONE);
  EXPECT_EQ(record->FirstTerm()->next->record, nullptr);
  RemANI(record);
}

}  // namespace
