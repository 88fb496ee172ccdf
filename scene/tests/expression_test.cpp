/*
 * Checks expressions attached to animated records: evaluation, text form, term editing and the
 * saved section. An expression is a list of terms worked through in order, each combining a
 * source, coefficient, function and operator with the running result. Times are given in seconds
 * at 25 frames a second, and -1 means the current simulation time held in the global tuniversal.
 * UpdateAllANI moves the curves first and then stores expression results in the bound variables.
 * The section tests write and read through one current file and choose the layout by the global
 * workspace_version, which must be set before loading.
 */
#include "scene/expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "anim_fixture.h"
#include "anim_test_util.h"
#include "chunkfile/chunkfile.h"
#include "chunkfile/le_io.h"
#include "cvmath/cvmath.h"
#include "cvmath/random.h"
#include "scene/anifloat.h"
#include "scene/nodo.h"
#include "scene/timeline.h"
#include "host/numfields.h"

namespace {

class NamedNode : public Nodo {
 public:
  // The copy is cut to the size of the name field and ends with a zero.
  explicit NamedNode(const char* n) { std::snprintf(name, sizeof name, "%s", n); }
};

// Appends a term and fills it in. AddExpressionTerm reuses a last term that has no source, so the
// list does not grow in that case.
ExprTerm* Term(ANIFloat* a, int32_t source, float coefficient, int32_t op, int32_t function = 0,
               ANIFloat* record = nullptr) {
  ExprTerm* t = AddExpressionTerm(a, source, record);
  t->coefficient = coefficient;
  t->op = op;
  t->function = function;
  return t;
}

// Formats an expected number with the function the host uses for its fields, so the tests do not
// depend on its digits or layout.
std::string F(float v) {
  char text[64];
  return FormatFloat(v, text);
}

class Expressions : public animtest::AnimationTest {
 protected:
  float var = 0;
  // Creates a record without an owner, bound to the fixture's var; 666 for both limits leaves it
  // without bounds.
  ANIFloat* Record(const char* name = "Value") {
    return CreateANI(nullptr, &var, ANI_FLOAT, name, 666, 666);
  }
};

TEST_F(Expressions, StrictlyLeftToRight) {
  ANIFloat* a = Record();
  Term(a, EXPR_TIME, 2, EXPR_ADD);
  Term(a, EXPR_FRAME, 1, EXPR_MUL, EXPR_FN_SIN);
  // One second is frame 25, so the second term multiplies 2*1 by sin(25).
  EXPECT_FLOAT_EQ(EvaluateExpression(a, 1.0f), 2.0f * std::sin(25.0f));
  // Now means the simulation time.
  tuniversal = 1.0f;
  EXPECT_FLOAT_EQ(EvaluateExpression(a, -1.0f), 2.0f * std::sin(25.0f));
  tuniversal = 0.5f;
  // Half a second is frame 12.5; the frame source is not rounded to a whole frame.
  EXPECT_FLOAT_EQ(EvaluateExpression(a, -1.0f), 1.0f * std::sin(12.5f));

  // 1 + 3 * 2 is 8 here, not 7.
  ANIFloat* b = Record("B");
  Term(b, EXPR_NUMERIC, 1, EXPR_ADD);
  Term(b, EXPR_NUMERIC, 3, EXPR_ADD);
  Term(b, EXPR_NUMERIC, 2, EXPR_MUL);
  EXPECT_EQ(EvaluateExpression(b, 0.0f), 8.0f);
  Term(b, EXPR_NUMERIC, 2, 0);  // an unknown operator ignores its term
  Term(b, EXPR_NUMERIC, 3, EXPR_POW);
  Term(b, EXPR_NUMERIC, 4, EXPR_SUB);
  Term(b, EXPR_NUMERIC, 10, EXPR_DIV);
  // Continues from the 8 above: the unknown operator changes nothing, then 8 cubed is 512, less 4
  // is 508, divided by 10 is 50.8.
  EXPECT_FLOAT_EQ(EvaluateExpression(b, 0.0f), (512.0f - 4.0f) / 10.0f);
}

TEST_F(Expressions, FunctionsAndDomains) {
  struct Case {
    int32_t function;
    float x;
    float expected;
  };
  const Case cases[] = {
      {EXPR_FN_COS, 0.5f, std::cos(0.5f)}, {EXPR_FN_LOG10, 1000, 3},
      {EXPR_FN_LOG, 2, std::log(2.0f)},    {EXPR_FN_EXP, 1, std::exp(1.0f)},
      {EXPR_FN_SQRT, 9, 3},                {42, 9, 9},  // unknown code: no function
  };
  for (const Case& c : cases) {
    ANIFloat* a = Record();
    Term(a, EXPR_NUMERIC, c.x, EXPR_ADD, c.function);
    // For a numeric term the function is applied to the coefficient itself.
    EXPECT_FLOAT_EQ(EvaluateExpression(a, 0), c.expected) << c.function;
    RemANI(a);
  }
  ANIFloat* a = Record();
  Term(a, EXPR_NUMERIC, -1, EXPR_ADD, EXPR_FN_SQRT);
  // A result outside a function's domain is handed back as NaN, and a division by zero below as
  // infinity; evaluation neither replaces them nor stops.
  EXPECT_TRUE(std::isnan(EvaluateExpression(a, 0)));
  ANIFloat* b = Record();
  Term(b, EXPR_NUMERIC, 1, EXPR_ADD);
  Term(b, EXPR_NUMERIC, 0, EXPR_DIV);
  EXPECT_TRUE(std::isinf(EvaluateExpression(b, 0)));

  // rnd scales by the shared generator's signed draw.
  ANIFloat* r = Record();
  Term(r, EXPR_NUMERIC, 4, EXPR_ADD, EXPR_FN_RND);
  RandomSeed(7);
  const float expected = 4.0f * RandomSigned();
  // Seeding again replays the same draw. The exact comparison holds only if evaluation takes a
  // single number from the shared generator.
  RandomSeed(7);
  EXPECT_EQ(EvaluateExpression(r, 0), expected);
}

TEST_F(Expressions, ReadingOtherRecords) {
  float src = 0;
  NamedNode owner("Emitter01");
  ANIFloat* s = CreateANI(&owner, &src, ANI_FLOAT, "Speed", 666, 666);
  s->Animate(false);
  s->envelope->Last()->value = 100;  // 0 at frame 0 to 100 at frame 100
  s->Resample();
  ANIFloat* a = Record();
  Term(a, EXPR_RECORD, 2, EXPR_ADD, 0, s);
  // For a given time the other record is read from its curve: 50 at frame 50, times the
  // coefficient 2. For the current time its bound variable is read instead, which is why src can
  // be set to 7 below.
  EXPECT_FLOAT_EQ(EvaluateExpression(a, 2.0f), 100.0f);  // the curve at frame 50
  src = 7;
  EXPECT_FLOAT_EQ(EvaluateExpression(a, -1.0f), 14.0f);  // now: the variable

  // Expressions run after the curves: they see this update's values.
  tuniversal = 1.0f;
  // One second is frame 25: the curve first writes 25 to src, and the expression then reads it and
  // stores 50. The opposite order would use the 7 left from before.
  UpdateAllANI(tuniversal);
  EXPECT_FLOAT_EQ(src, 25.0f);
  EXPECT_FLOAT_EQ(var, 50.0f);
  EXPECT_FLOAT_EQ(a->value, 50.0f);

  EXPECT_EQ(ExpressionText(a), "+ " + F(2) + "*Emitter01.Speed ");
  // The source goes: the term is kept without a source and skipped.
  RemANI(s);
  EXPECT_EQ(a->FirstTerm()->source, EXPR_NONE);
  EXPECT_EQ(a->FirstTerm()->record, nullptr);
  EXPECT_EQ(EvaluateExpression(a, -1.0f), 0.0f);
  EXPECT_EQ(ExpressionText(a), "+ ");
}

TEST_F(Expressions, DeletedNodesLeaveNoDanglingSources) {
  ANIFloat* a = Record();
  {
    NamedNode node("Wind01");
    float strength = 3;
    ANIFloat* s = CreateANI(&node, &strength, ANI_FLOAT, "Strength", 666, 666);
    Term(a, EXPR_RECORD, 1, EXPR_ADD, 0, s);
    EXPECT_EQ(EvaluateExpression(a, -1.0f), 3.0f);
  }  // the node and its records go
  EXPECT_EQ(a->FirstTerm()->record, nullptr);
  EXPECT_EQ(EvaluateExpression(a, -1.0f), 0.0f);
}

TEST_F(Expressions, ResultIsStoredByValueType) {
  // The bytes after the flag catch a store wider than the one byte a bool record owns.
  struct Guarded {
    uint8_t flag;
    uint8_t canary[7];
  } b{};
  std::memset(b.canary, 0xAB, sizeof b.canary);
  int32_t i = 0;
  double d = 0;
  ANIFloat* ab = CreateANI(nullptr, &b.flag, ANI_BOOL, "B", 666, 666);
  ANIFloat* ai = CreateANI(nullptr, &i, ANI_INT, "I", 666, 666);
  ANIFloat* ad = CreateANI(nullptr, &d, ANI_DOUBLE, "D", 666, 666);
  Term(ab, EXPR_NUMERIC, 0.5f, EXPR_ADD);
  Term(ai, EXPR_NUMERIC, -7.8f, EXPR_ADD);
  Term(ad, EXPR_NUMERIC, 1.25f, EXPR_ADD);
  UpdateAllANI(0);
  // 0.5 becomes 1, since any result other than zero counts as true; truncation as for the integer
  // below would have given 0.
  EXPECT_EQ(b.flag, 1);
  for (uint8_t c : b.canary) EXPECT_EQ(c, 0xAB);
  EXPECT_EQ(i, -7);
  EXPECT_EQ(d, 1.25);
  Term(ai, EXPR_NUMERIC, 0, EXPR_DIV);  // inf or nan never reaches an int
  UpdateAllANI(0);
  EXPECT_EQ(i, -7);
}

TEST_F(Expressions, EditingTerms) {
  ANIFloat* a = Record("Size");
  a->Animate(false);
  a->envelope->Last()->value = 10;
  a->Resample();
  ExprTerm* none = AddExpressionTerm(a, EXPR_NONE);
  ExprTerm* t1 = AddExpressionTerm(a, EXPR_TIME);  // the empty last term is reused
  EXPECT_EQ(t1, none);
  ExprTerm* t2 = AddExpressionTerm(a, EXPR_FRAME);
  EXPECT_NE(t2, t1);
  t2->op = EXPR_MUL;
  t2->function = EXPR_FN_SQRT;
  ExprTerm* t3 = AddExpressionTerm(a, EXPR_NUMERIC);
  t3->coefficient = 0.5f;
  t3->op = EXPR_SUB;
  size_t begin = 0, end = 0;
  // begin and end receive the span of the given term within the whole text, without a trailing
  // space. A coefficient of 1 is not printed.
  const std::string text = ExpressionText(a, t2, &begin, &end);
  EXPECT_EQ(text, "+ Time * sqrt(Frame )- " + F(0.5f) + " ");
  EXPECT_EQ(text.substr(begin, end - begin), "* sqrt(Frame )");
  EXPECT_EQ(PreviousExpressionTerm(a, t2), t1);
  // At either end of the list, stepping returns the same term, not null.
  EXPECT_EQ(PreviousExpressionTerm(a, t1), t1);
  EXPECT_EQ(NextExpressionTerm(t2), t3);
  EXPECT_EQ(NextExpressionTerm(t3), t3);

  // The samples show the expression.
  ResampleExpression(a);
  const Vector& s = a->envelope->samples[100];
  // Sample positions are in frames and evaluation takes seconds, hence the division by 25.
  EXPECT_FLOAT_EQ(s.y, EvaluateExpression(a, s.x / 25.0f));

  // Deleting returns the term to select next: the one before, or the one after if the first was
  // deleted, or null once the list is empty.
  EXPECT_EQ(DeleteExpressionTerm(a, t2), t1);
  EXPECT_EQ(DeleteExpressionTerm(a, t1), t3);
  EXPECT_EQ(DeleteExpressionTerm(a, t3), nullptr);
  EXPECT_FALSE(a->HasExpression());
  // Back on its envelope, for display and at the next update.
  EXPECT_FLOAT_EQ(a->envelope->samples[200].y, 5.0f);
  UpdateAllANI(2.0f);
  EXPECT_FLOAT_EQ(var, 5.0f);
}

class ExpressionSection : public Expressions {
 protected:
  animtest::ScratchDir dir;
};

TEST_F(ExpressionSection, RoundTripAndTextureBinding) {
  NamedNode object("Rock01");
  object.AttachToList();
  float v1 = 0, v2 = 0, v3 = 0;
  ANIFloat* a = CreateANI(nullptr, &v1, ANI_FLOAT, "A", 666, 666);
  ANIFloat* b = CreateANI(nullptr, &v2, ANI_FLOAT, "B", 666, 666);
  ANIFloat* c = CreateANI(nullptr, &v3, ANI_FLOAT, "C", 666, 666);
  a->Animate(false);
  a->envelope->Last()->time = 40;
  a->Resample();
  // With B at 0 the product would be 0 at every time, and the later check that the curve is not
  // flat could not pass.
  v2 = 1;  // B, which the second term reads
  Term(a, EXPR_TIME, 2, EXPR_ADD, EXPR_FN_COS);
  Term(a, EXPR_RECORD, 3, EXPR_MUL, 0, b);
  AddExpressionTerm(a, EXPR_NONE)->op = EXPR_SUB;
  c->texture_node = &object;
  c->texture_min = 0.25f;
  c->texture_max = 4;

  const std::string path = dir.Path("expr.bin");
  ASSERT_NE(Open(path.c_str(), "w"), nullptr);
  WriteChunk(7);
  SaveExpressionSection();
  ASSERT_EQ(Close(), 0);
  const std::vector<unsigned char> first = animtest::ReadAll(path);
  // count, a: key, 3 terms, key, (1+4+12) + (1+4+12) + (1+12), no texture;
  // c: key, 0 terms, texture (1 + 256 + 4 + 8).
  EXPECT_EQ(first.size(), 8u + 4 + (4 + 4 + 4 + 17 + 17 + 13 + 1) + (4 + 4 + 1 + 256 + 4 + 8));

  const std::string text = ExpressionText(a);
  FreeExpression(a);
  a->Resample();  // the curve as a scene read anew has it: its envelope's
  // Cleared so that the pointer compared below can come only from loading.
  c->texture_node = nullptr;
  ASSERT_NE(Open(path.c_str(), "r"), nullptr);
  ASSERT_TRUE(ReadChunk(7));
  ASSERT_TRUE(LoadExpressionSection());
  Close();
  EXPECT_EQ(ExpressionText(a), text);
  // Its curve is drawn from the expression again, not flat.
  const std::vector<Vector>& samples = a->envelope->samples;
  ASSERT_GT(samples.size(), 2u);
  for (const Vector& s : samples) EXPECT_FLOAT_EQ(s.y, EvaluateExpression(a, s.x / static_cast<float>(FPS))) << s.x;
  EXPECT_NE(samples.front().y, samples.back().y);
  EXPECT_EQ(a->FirstTerm()->next->record, b);
  EXPECT_EQ(c->texture_node, &object);
  EXPECT_EQ(c->texture_max, 4.0f);

  ASSERT_NE(Open(path.c_str(), "w"), nullptr);
  WriteChunk(7);
  SaveExpressionSection();
  ASSERT_EQ(Close(), 0);
  // Saving what was loaded must give the same bytes, which also covers fields not compared one by
  // one above.
  EXPECT_EQ(animtest::ReadAll(path), first);
  RemANI(a);
  RemANI(b);
  RemANI(c);
}

TEST_F(ExpressionSection, OlderVersions) {
  float v1 = 0, v2 = 0;
  ANIFloat* a = CreateANI(nullptr, &v1, ANI_FLOAT, "A", 666, 666);
  ANIFloat* b = CreateANI(nullptr, &v2, ANI_FLOAT, "B", 666, 666);
  struct Case {
    int version;
    bool keyed, functions;
  };
  // Three layouts: 67 has neither the leading key nor the function field, 73 adds the key and a
  // closing texture flag, and 74 adds the function to each term.
  for (Case c : {Case{67, false, false}, Case{73, true, false}, Case{74, true, true}}) {
    // Drops the terms loaded in the previous round, so the checks below see this version's terms
    // alone.
    FreeExpression(a);
    const std::string path = dir.Path("old.bin");
    ASSERT_NE(Open(path.c_str(), "w"), nullptr);
    WriteChunk(7);
    cv::PutI32(1);
    if (c.keyed) cv::PutU32(a->key);
    cv::PutI32(3);
    cv::PutU32(a->key);
    cv::PutU8(1);  // frame x 2, sin where functions exist
    cv::PutI32(EXPR_FRAME);
    cv::PutF32(2);
    cv::PutI32(EXPR_ADD);
    if (c.functions) cv::PutI32(EXPR_FN_SIN);
    cv::PutU8(1);  // another record, by key
    // A record key is stored in the same field as a built-in source code, and the loader has to
    // tell them apart.
    cv::PutI32(static_cast<int32_t>(b->key));
    cv::PutF32(1);
    cv::PutI32(EXPR_MUL);
    if (c.functions) cv::PutI32(0);
    cv::PutU8(1);  // a key that no record has
    cv::PutI32(0x7654321);
    cv::PutF32(1);
    cv::PutI32(EXPR_ADD);
    if (c.functions) cv::PutI32(0);
    if (c.keyed) cv::PutU8(0);
    // Reading this marker back correctly shows that the loader consumed exactly the section's
    // bytes for that version.
    cv::PutI32(0x11223344);  // what follows the section
    ASSERT_EQ(Close(), 0);

    workspace_version = c.version;
    ASSERT_NE(Open(path.c_str(), "r"), nullptr);
    ASSERT_TRUE(ReadChunk(7));
    ASSERT_TRUE(LoadExpressionSection()) << c.version;
    int32_t after = 0;
    EXPECT_TRUE(cv::GetI32(after));
    Close();
    EXPECT_EQ(after, 0x11223344) << c.version;
    const ExprTerm* t = a->FirstTerm();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->source, EXPR_FRAME);
    EXPECT_EQ(t->function, c.functions ? EXPR_FN_SIN : EXPR_FN_NONE);
    EXPECT_EQ(t->next->record, b);
    // A key that matches no record keeps its term but leaves it without a source, as when a record
    // is removed.
    EXPECT_EQ(t->next->next->source, EXPR_NONE);
  }

  // A damaged count is refused.
  const std::string path = dir.Path("bad.bin");
  ASSERT_NE(Open(path.c_str(), "w"), nullptr);
  WriteChunk(7);
  // A negative count makes the load fail before any record is read.
  cv::PutI32(-1);
  ASSERT_EQ(Close(), 0);
  ASSERT_NE(Open(path.c_str(), "r"), nullptr);
  ASSERT_TRUE(ReadChunk(7));
  EXPECT_FALSE(LoadExpressionSection());
  Close();
}

}  // namespace
