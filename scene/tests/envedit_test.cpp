#include "scene/envedit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "host/scene_lock.h"

#include "anim_fixture.h"

namespace {

using cv::EnvEditor;

class EnvelopeEditor : public animtest::AnimationTest {
 protected:
  void SetUp() override {
    AnimationTest::SetUp();
    EnvEditor() = cv::EnvelopeEditorState();
    record = CreateANI(nullptr, &var, ANI_FLOAT, "Height", 666, 666);
    record->Animate(true);  // curve over 0..100, view -1.1..1.1
  }
  void TearDown() override {
    AnimationTest::TearDown();
    EnvEditor() = cv::EnvelopeEditorState();
  }
  // The pixel nearest to a point of the curve view.
  static int Px(float frame) { return static_cast<int>(std::lround(cv::CurrentViewMap().PixelX(frame))); }
  static int Py(float value) { return static_cast<int>(std::lround(cv::CurrentViewMap().PixelY(value))); }
  std::vector<float> Times() const {
    std::vector<float> t;
    for (const Pcontrol* k = record->envelope->First(); k; k = k->next) t.push_back(k->time);
    return t;
  }

  float var = 0;
  ANIFloat* record = nullptr;
};

TEST_F(EnvelopeEditor, ViewMapping) {
  const cv::EnvelopeViewMap m = cv::CurrentViewMap();
  EXPECT_FLOAT_EQ(m.mx, 2.5f);  // 100 frames * 10 / 400 pixels
  EXPECT_FLOAT_EQ(m.my, 0.11f);
  EXPECT_FLOAT_EQ(m.Frame(0), -2.5f);
  EXPECT_FLOAT_EQ(m.Frame(400), 102.5f);
  EXPECT_FLOAT_EQ(m.Value(0), 1.1f);
  EXPECT_FLOAT_EQ(m.Value(200), -1.1f);
  EXPECT_NEAR(m.PixelX(m.Frame(123)), 123.0f, 1e-3);
  EXPECT_NEAR(m.PixelY(m.Value(77)), 77.0f, 1e-3);
}

TEST(EnvelopeEditorGrid, Step) {
  const std::pair<float, float> cases[] = {{10, 1},  {30, 10},     {200, 100},  {2.4f, 0.1f},
                                           {0.2f, 0.01f}, {0.001f, 0.01f}, {2.6f, 1}};
  for (auto [range, step] : cases) EXPECT_FLOAT_EQ(cv::GridStep(range / 2, -range / 2), step) << range;
}

TEST_F(EnvelopeEditor, OpeningAndClosingWithoutChangesLeavesNoCurve) {
  EXPECT_EQ(EnvEditor().channel, record);
  cv::CloseEnvelopeEditor();
  EXPECT_EQ(record->envelope, nullptr);
  EXPECT_EQ(record->shown, 0);
}

TEST_F(EnvelopeEditor, CtrlClickAddsKeysInsideTheCurve) {
  cv::LeftDown(Px(40), Py(0.5f), true, false);
  ASSERT_NE(EnvEditor().key, nullptr);
  EXPECT_EQ(EnvEditor().key->time, 40.0f);
  EXPECT_NEAR(EnvEditor().key->value, 0.5f, 0.02f);
  EXPECT_EQ(EnvEditor().key_owner, record);
  EXPECT_EQ(Times(), (std::vector<float>{0, 40, 100}));
  // Re-sampled at once.
  EXPECT_NEAR(record->envelope->samples[160].y, EnvEditor().key->value, 1e-6);

  cv::LeftDown(Px(101), Py(0), true, false);  // beyond the last frame
  EXPECT_EQ(record->envelope->KeyCount(), 3);

  // Values are clamped to the parameter's range.
  record->min = 0;
  record->max = 0.25f;
  cv::LeftDown(Px(60), Py(1.0f), true, false);
  EXPECT_EQ(EnvEditor().key->value, 0.25f);

  // Shift+click deletes the picked key, never the first or last.
  cv::LeftDown(Px(60), Py(0.25f), false, true);
  EXPECT_EQ(Times(), (std::vector<float>{0, 40, 100}));
  EXPECT_EQ(EnvEditor().key, nullptr);
  cv::LeftDown(Px(0), Py(0), false, true);
  EXPECT_EQ(record->envelope->KeyCount(), 3);
}

TEST_F(EnvelopeEditor, DraggingKeys) {
  cv::LeftDown(Px(30), Py(0), true, false);
  cv::LeftDown(Px(60), Py(0), true, false);
  // The first key follows only in value.
  cv::LeftDown(Px(0), Py(0), false, false);
  ASSERT_EQ(EnvEditor().key, record->envelope->First());
  cv::LeftDrag(Px(20), Py(0.8f), false);
  EXPECT_EQ(record->envelope->First()->time, 0.0f);
  EXPECT_NEAR(record->envelope->First()->value, 0.8f, 0.02f);

  // A key dragged past its right neighbour changes places with it.
  cv::LeftDown(Px(30), Py(0), false, false);
  Pcontrol* dragged = EnvEditor().key;
  ASSERT_NE(dragged, nullptr);
  cv::LeftDrag(Px(75), Py(0.3f), false);
  EXPECT_EQ(Times()[2], dragged->time);
  EXPECT_NEAR(dragged->time, 75.0f, 0.3f);
  EXPECT_EQ(Times()[1], 60.0f);
  const std::vector<float> t = Times();
  EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
  // Dragging above the view raises its top.
  cv::LeftDrag(Px(75), -40, false);
  EXPECT_GT(record->envelope->view_y_top, 1.1f);
  EXPECT_EQ(record->envelope->view_y_top, dragged->value);

  cv::LeftUp(Px(75), Py(0));
  EXPECT_FLOAT_EQ(var, record->GetValue(tuniversal));  // every record re-evaluated
}

TEST_F(EnvelopeEditor, BoolKeysSnapToWholeNumbers) {
  uint8_t flag = 0;
  ANIFloat* b = CreateANI(nullptr, &flag, ANI_BOOL, "Active", 666, 666);
  b->Animate(true);
  cv::LeftDown(Px(50), Py(0.7f), true, false);
  ASSERT_NE(EnvEditor().key, nullptr);
  EXPECT_EQ(EnvEditor().key->value, 1.0f);
  cv::LeftDrag(Px(50), Py(0.3f), false);
  EXPECT_EQ(EnvEditor().key->value, 0.0f);
}

TEST_F(EnvelopeEditor, TangentHandles) {
  cv::LeftDown(Px(50), Py(0), true, false);
  Pcontrol* k = EnvEditor().key;
  cv::SetCurrentKeyType(PCONTROL_TANGENT);
  // The outgoing handle sits 10 frames right of the key.
  ASSERT_TRUE(cv::PickKey(Px(60), Py(k->value)));
  EXPECT_EQ(EnvEditor().part, cv::KEY_HANDLE_OUT);
  cv::LeftDrag(Px(60), Py(k->value + 0.5f), false);
  EXPECT_NEAR(k->tangent_out, 0.05f, 0.002f);
  EXPECT_EQ(k->tangent_in, k->tangent_out);  // no break: both move
  EXPECT_EQ(k->brk, 0);
  cv::LeftDrag(Px(60), Py(k->value - 0.5f), true);  // Shift: one side, break set
  EXPECT_EQ(k->brk, 1);
  EXPECT_NEAR(k->tangent_out, -0.05f, 0.002f);
  EXPECT_NEAR(k->tangent_in, 0.05f, 0.002f);

  cv::ToggleCurrentKeyBreak();
  EXPECT_EQ(k->brk, 0);
  cv::ToggleCurrentKeyBreak();
  cv::SetCurrentKeyType(PCONTROL_SMOOTH);  // smooth drops the break
  EXPECT_EQ(k->brk, 0);
  cv::ToggleCurrentKeyBreak();  // only tangent keys break
  EXPECT_EQ(k->brk, 0);
  cv::SetCurrentKeyTcb(0.5f, -0.5f, 0.25f);
  EXPECT_EQ(k->continuity, -0.5f);
  cv::DeleteCurrentKey();
  EXPECT_EQ(record->envelope->KeyCount(), 2);
  EXPECT_EQ(EnvEditor().key, nullptr);
}

// A key deleted (Shift+click or the command) leaves the curve sampled again
// without it: what the view draws and the parameter takes are the curve's
// values; the editor has no current key after.
TEST_F(EnvelopeEditor, DeletedKeysLeaveTheCurveSampledAgain) {
  const std::vector<std::pair<const char*, std::function<void()>>> roads = {
      {"Shift+click", [] { cv::LeftDown(Px(50), Py(1.0f), false, true); }},
      {"Delete key command", [] {
         cv::LeftDown(Px(50), Py(1.0f), false, false);
         cv::DeleteCurrentKey();
       }},
  };
  for (const auto& [name, remove] : roads) {
    record->Clear();
    record->Animate(true);
    record->envelope->First()->value = 0.0f;
    cv::LeftDown(Px(50), Py(1.0f), true, false);
    ASSERT_EQ(record->envelope->KeyCount(), 3) << name;
    ASSERT_GT(record->envelope->samples[50 * 4].y, 0.5f) << name;
    remove();
    EXPECT_EQ(record->envelope->KeyCount(), 2) << name;
    EXPECT_EQ(EnvEditor().key, nullptr) << name;
    const std::vector<Vector>& drawn = record->envelope->samples;
    for (std::size_t i = 0; i < drawn.size(); i += 10)
      EXPECT_NEAR(drawn[i].y, record->envelope->Evaluate(drawn[i].x), 1e-5) << name << " sample " << i;
  }
}

// An inner key dragged or typed past an end key stops a frame short of it:
// the end keys keep their frames and stay the ends.
TEST_F(EnvelopeEditor, InnerKeysStayBetweenTheEnds) {
  struct Case {
    const char* name;
    std::function<void()> move;
    float expected;
  };
  const std::vector<Case> cases = {
      {"dragged onto the last key", [] { cv::LeftDrag(Px(100), Py(0), false); }, 99.0f},
      {"dragged past the last key", [] { cv::LeftDrag(Px(100) + 30, Py(0), false); }, 99.0f},
      {"dragged onto the first key", [] { cv::LeftDrag(Px(0), Py(0), false); }, 1.0f},
      {"typed as the last frame", [] { cv::MoveCurrentKey(100.0f); }, 99.0f},
      {"typed as the first frame", [] { cv::MoveCurrentKey(0.0f); }, 1.0f},
  };
  for (const Case& c : cases) {
    record->Clear();
    record->Animate(true);
    cv::LeftDown(Px(40), Py(0.5f), true, false);
    ASSERT_NE(EnvEditor().key, nullptr) << c.name;
    c.move();
    EXPECT_EQ(Times(), (std::vector<float>{0, c.expected, 100})) << c.name;
  }
}

// Whatever frees the picked key (a key command of the main window, a new
// last frame, a curve copied or read over it), the editor lets go of it, so
// the next drag or field edit never writes into a freed key.
TEST_F(EnvelopeEditor, FreedKeysAreNoLongerCurrent) {
  struct Case {
    const char* name;
    float key_at;  // the picked key's frame (0: the first key)
    std::function<void(ANIFloat*)> free_it;
  };
  float other_var = 0;
  ANIFloat* other = CreateANI(nullptr, &other_var, ANI_FLOAT, "Other", 666, 666);
  other->Animate(false);
  const std::vector<Case> cases = {
      {"key deleted by address", 40, [this](ANIFloat*) { DelKeyANI(40, &var); }},
      {"last frame lowered", 40, [](ANIFloat* a) { maxframes = 30; a->UpdateMaxFrames(); }},
      {"curve copied over", 0, [other](ANIFloat* a) { a->Copy(other); }},
      {"curve reset", 40, [](ANIFloat* a) { a->envelope->Reset(20); }},
  };
  for (const Case& c : cases) {
    maxframes = 100;
    record->Clear();
    record->Animate(true);
    if (c.key_at > 0) cv::LeftDown(Px(c.key_at), Py(0), true, false);
    cv::LeftDown(Px(c.key_at), Py(0), false, false);
    ASSERT_NE(EnvEditor().key, nullptr) << c.name;
    c.free_it(record);
    EXPECT_EQ(EnvEditor().key, nullptr) << c.name;
    EXPECT_EQ(EnvEditor().key_owner, nullptr) << c.name;
    cv::LeftDrag(Px(50), Py(0.5f), false);  // nothing to drag
    cv::SetCurrentKeyValue(3.0f);
    for (const Pcontrol* k = record->envelope->First(); k; k = k->next) EXPECT_NE(k->value, 3.0f) << c.name;
  }
}

TEST_F(EnvelopeEditor, FieldsCreateAndMoveKeys) {
  Pcontrol* k = cv::CreateKeyFromFields(2.0f, 0.5f);  // seconds at 25 frames per second
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->time, 50.0f);
  EXPECT_EQ(cv::CreateKeyFromFields(4.0f, 0), nullptr);  // frame 100 is not below the last frame
  EnvEditor().frames = true;
  Pcontrol* k2 = cv::CreateKeyFromFields(20.0f, 5.0f);
  ASSERT_NE(k2, nullptr);
  EXPECT_EQ(k2->time, 20.0f);
  // Fitted: 5 lay outside the view, which now holds twice the curve's peak.
  EXPECT_GE(record->envelope->view_y_top, 10.0f);
  EXPECT_LT(record->envelope->view_y_top, 11.0f);
  cv::MoveCurrentKey(70.0f);
  EXPECT_EQ(Times(), (std::vector<float>{0, 50, 70, 100}));
  cv::MoveCurrentKey(150.0f);  // beyond the curve: refused
  EXPECT_EQ(k2->time, 70.0f);
  cv::SetCurrentKeyValue(-40.0f);  // not clamped
  EXPECT_EQ(k2->value, -40.0f);
}

TEST_F(EnvelopeEditor, ZoomPanAndRubberBand) {
  Envelope* e = record->envelope;
  cv::BeginViewDrag(200, 100);
  cv::ZoomDrag(100, 100);  // 100 pixels left: 100 * 2.5 * 0.1 more frames, limited to the last frame
  EXPECT_EQ(e->view_x_end, 100.0f);
  cv::BeginViewDrag(200, 100);
  cv::ZoomDrag(300, 100);
  EXPECT_FLOAT_EQ(e->view_x_end, 75.0f);
  cv::ZoomDrag(300, 0);  // up: the values close in, never past +-0.001
  EXPECT_EQ(e->view_y_top, 0.001f);
  EXPECT_EQ(e->view_y_bottom, -0.001f);

  e->view_x_start = 10;
  e->view_x_end = 60;
  cv::BeginViewDrag(200, 100);
  cv::PanDrag(180, 100);
  EXPECT_GT(e->view_x_start, 10.0f);
  cv::PanDrag(2000, 100);  // would start below frame 0: x stays
  EXPECT_GT(e->view_x_start, 10.0f);

  e->view_x_start = 0;
  e->view_x_end = 100;
  e->view_y_top = 1.1f;
  e->view_y_bottom = -1.1f;
  cv::LeftDown(Px(20), Py(0.5f), false, true);  // Shift on empty space
  EXPECT_TRUE(EnvEditor().banding);
  const cv::EnvelopeViewMap m = cv::CurrentViewMap();
  const int x1 = Px(60), y1 = Py(-0.5f);
  cv::LeftUp(x1, y1);
  EXPECT_FALSE(EnvEditor().banding);
  EXPECT_NEAR(e->view_x_start, 20.0f, 0.3f);
  EXPECT_FLOAT_EQ(e->view_x_end, m.Frame(static_cast<float>(x1)));
  EXPECT_NEAR(e->view_y_bottom, -0.5f, 0.02f);
}

}  // namespace

// A run evaluates the curves at every step holding the scene for changing:
// each edit of the editor waits for the step in progress to end instead of
// moving or freeing keys under it.
TEST_F(EnvelopeEditor, EditsWaitForAStepInProgress) {
  const std::pair<const char*, std::function<void()>> edits[] = {
      {"Ctrl+click", [] { cv::LeftDown(Px(30), Py(0.5f), true, false); }},
      {"drag", [] { cv::LeftDrag(Px(35), Py(0.2f), false); }},
      {"release", [] { cv::LeftUp(Px(35), Py(0.2f)); }},
      {"Y field", [] { cv::SetCurrentKeyValue(0.7f); }},
      {"X field", [] { cv::MoveCurrentKey(45.0f); }},
      {"key type", [] { cv::SetCurrentKeyType(PCONTROL_TANGENT); }},
      {"break", [] { cv::ToggleCurrentKeyBreak(); }},
      {"spline controls", [] { cv::SetCurrentKeyTcb(0.5f, 0, 0); }},
      {"Create key", [] { cv::CreateKeyFromFields(2.0f, 0.1f); }},
      {"Delete key", [] { cv::DeleteCurrentKey(); }},
      {"Shift+click", [] { cv::LeftDown(Px(0), Py(0), false, true); }},
      {"close", [] { cv::CloseEnvelopeEditor(); }},
      {"open", [this] { cv::OpenEnvelopeEditor(record); }},
  };
  for (const auto& entry : edits) {
    const auto& [name, edit] = entry;
    std::atomic<bool> holding{false}, release{false}, edited{false};
    std::thread step([&] {
      cv::SceneChange change;
      holding = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!holding) std::this_thread::yield();
    std::thread editor([&] {
      entry.second();
      edited = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(edited) << name << " changed the curves while a step held the scene";
    release = true;
    step.join();
    editor.join();
    EXPECT_TRUE(edited) << name;
  }
}
