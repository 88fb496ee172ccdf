/*
 * Evaluates, prints, edits and stores the arithmetic expressions that can drive an animated value.
 * An expression is a linked list of terms hanging from a head term embedded in its ANIFloat; each
 * term names a source, a coefficient, a function and the operator that joins it to the running
 * result. Adding or deleting a term ends in a resample, which overwrites the heights of the
 * envelope's samples with the expression's values. Loading looks up records by key, so they must
 * exist before the section is read.
 */
#include "scene/expression.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "chunkfile/le_io.h"
#include "cvmath/cvmath.h"
#include "scene/anifloat.h"
#include "scene/envedit.h"
#include "scene/nodo.h"
#include "scene/timeline.h"
#include "host/numfields.h"

namespace {

// Bounds both the number of records and the terms of one record on loading; a larger or negative
// count fails the load before its loop starts.
constexpr int32_t kMaxSectionCount = 1000000;

float Apply(int32_t function, float x) {
  switch (function) {
    case EXPR_FN_SIN: return std::sin(x);
    case EXPR_FN_COS: return std::cos(x);
    case EXPR_FN_LOG10: return std::log10(x);
    case EXPR_FN_LOG: return std::log(x);
    case EXPR_FN_EXP: return std::exp(x);
    case EXPR_FN_SQRT: return std::sqrt(x);
    // Draws a new random factor per call, so evaluating the same time twice can give different
    // values.
    case EXPR_FN_RND: return x * RandomSigned();
    default: return x;
  }
}

bool HasFunction(int32_t function) { return function >= EXPR_FN_SIN && function <= EXPR_FN_RND; }

// True when the term reads something; terms without a source are skipped.
bool HasSource(const ExprTerm* t) {
  // A plain number counts as a source, while a record term whose record pointer is null does not.
  return (t->source >= EXPR_TIME && t->source <= EXPR_NUMERIC) || (t->source == EXPR_RECORD && t->record);
}

// Gives the embedded head itself when the list is empty, so callers can always append through
// next.
ExprTerm* LastTerm(ANIFloat* record) {
  ExprTerm* t = &record->expression;
  while (t->next) t = t->next;
  return t;
}

}  // namespace

// Folds the terms strictly left to right from 0, without operator precedence: + 2, + 3, * 4 gives
// 20, not 14. A leading multiplication therefore yields 0. Passing exactly -1 for the time means
// the present moment.
float EvaluateExpression(const ANIFloat* record, float t) {
  const bool now = t == -1.0f;
  float result = 0.0f;
  for (const ExprTerm* term = record->FirstTerm(); term; term = term->next) {
    float s;
    switch (term->source) {
      case EXPR_TIME:
        s = now ? tuniversal : t;
        break;
      case EXPR_FRAME:
        s = static_cast<float>(FPS) * (now ? tuniversal : t);
        break;
      case EXPR_NUMERIC:
        // With a source of 1 the coefficient itself becomes the number.
        s = 1.0f;
        break;
      case EXPR_RECORD: {
        const ANIFloat* r = term->record;
        // Continues the term loop, so the operator is skipped too and the result stays as it was.
        if (!r) continue;
        // At a given time a record with an envelope is read from its curve; without one, or for
        // the present moment, its current variable is used.
        s = (!now && r->envelope) ? r->GetValue(t) : r->ReadVariable();
        break;
      }
      default:
        continue;
    }
    // The coefficient scales the function's argument, not its result: 2 with a sine gives sin(2 *
    // s).
    const float y = Apply(term->function, s * term->coefficient);
    switch (term->op) {
      case EXPR_ADD: result = result + y; break;
      case EXPR_SUB: result = result - y; break;
      case EXPR_MUL: result = result * y; break;
      case EXPR_DIV: result = result / y; break;
      case EXPR_POW: result = std::pow(result, y); break;
      default: break;
    }
  }
  return result;
}

// Builds the text term by term, for example "+ sin(Time )" for an added sine of time with
// coefficient 1. The selection is the half-open character range of the current term, operator
// included; both outputs stay untouched if that term is not in the list.
std::string ExpressionText(const ANIFloat* record, const ExprTerm* current, size_t* sel_begin,
                           size_t* sel_end) {
  static const char* const kOps[] = {"+ ", "- ", "* ", "/ ", "^ "};
  static const char* const kFns[] = {"sin(", "cos(", "log10(", "log(", "exp(", "sqrt(", "rnd("};
  std::string text;
  for (const ExprTerm* t = record->FirstTerm(); t; t = t->next) {
    const size_t begin = text.size();
    // The tables rely on the operator and function codes running consecutively from 1 in this
    // order.
    if (t->op >= EXPR_ADD && t->op <= EXPR_POW) text += kOps[t->op - 1];
    if (HasFunction(t->function)) text += kFns[t->function - 1];
    if (HasSource(t)) {
      char coef[64];
      FormatFloat(t->coefficient, coef);
      const bool unit = t->coefficient == 1.0f;
      std::string factor = unit ? std::string() : std::string(coef) + "*";
      switch (t->source) {
        case EXPR_TIME: text += factor + "Time "; break;
        case EXPR_FRAME: text += factor + "Frame "; break;
        case EXPR_NUMERIC: text += std::string(coef) + " "; break;
        default: {
          const ANIFloat* r = t->record;
          std::string owner = r->owner ? std::string(r->owner->name) + "." : std::string();
          text += factor + owner + r->name + " ";
          break;
        }
      }
      if (HasFunction(t->function)) text += ")";
    }
    if (t == current) {
      if (sel_begin) *sel_begin = begin;
      if (sel_end) *sel_end = text.size();
    }
  }
  return text;
}

ExprTerm* AddExpressionTerm(ANIFloat* record, int32_t source, ANIFloat* source_record) {
  ExprTerm* last = LastTerm(record);
  ExprTerm* term = last;
  // A last term still lacking a source is filled in, keeping its operator, coefficient and
  // function. The head is never filled, as it only anchors the list.
  if (last == &record->expression || HasSource(last)) {
    term = new ExprTerm();
    last->next = term;
  }
  term->source = source;
  term->record = source == EXPR_RECORD ? source_record : nullptr;
  if (source == EXPR_RECORD && !source_record) term->source = EXPR_NONE;
  ResampleExpression(record);
  return term;
}

ExprTerm* DeleteExpressionTerm(ANIFloat* record, ExprTerm* term) {
  ExprTerm* prev = &record->expression;
  while (prev->next && prev->next != term) prev = prev->next;
  // The null test is needed because a walk for null stops at the last term, whose next also equals
  // null.
  if (!term || prev->next != term) return term;
  prev->next = term->next;
  delete term;
  // From A, B, C, deleting B returns A and deleting A returns B; deleting the only term leaves
  // nothing to return.
  ExprTerm* current = prev != &record->expression ? prev : record->FirstTerm();
  ResampleExpression(record);
  if (!record->HasExpression() && cv::EditorHooks().repaint) cv::EditorHooks().repaint();
  return current;
}

ExprTerm* PreviousExpressionTerm(ANIFloat* record, ExprTerm* term) {
  for (ExprTerm* t = record->FirstTerm(); t; t = t->next)
    if (t->next == term) return t;
  return term;
}

ExprTerm* NextExpressionTerm(ExprTerm* term) { return term && term->next ? term->next : term; }

void ResampleExpression(ANIFloat* record) {
  if (!record->envelope) return;
  // Without an expression the samples go back to following the envelope's keys.
  if (!record->HasExpression()) {
    record->Resample();
    return;
  }
  const float fps = FPS > 0 ? static_cast<float>(FPS) : 1.0f;
  // Sample positions are in frames and evaluation takes seconds: at 30 frames per second, x = 45
  // is evaluated at 1.5.
  for (Vector& s : record->envelope->samples) s.y = EvaluateExpression(record, s.x / fps);
}

void FreeExpression(ANIFloat* record) {
  ExprTerm* t = record->expression.next;
  while (t) {
    ExprTerm* n = t->next;
    // Clears the editor's pointer before the term it refers to is deleted.
    if (cv::EnvEditor().term == t) cv::EnvEditor().term = nullptr;
    delete t;
    t = n;
  }
  record->expression.next = nullptr;
}

// Any record's expression may read the departing one, so all are searched. Matching terms stay in
// their lists but are skipped by evaluation.
void ForgetExpressionSource(const ANIFloat* gone) {
  for (ANIFloat* a = FirstANI(); a; a = a->next)
    for (ExprTerm* t = a->FirstTerm(); t; t = t->next)
      if (t->source == EXPR_RECORD && t->record == gone) {
        t->source = EXPR_NONE;
        t->record = nullptr;
      }
}

// ---- scene file section ------------------------------------------------------

void SaveExpressionSection() {
  // One walk of the records (tens of thousands in a scene of many objects).
  std::vector<ANIFloat*> written;
  for (ANIFloat* a = FirstANI(); a; a = a->next)
    if (a->HasExpression() || a->texture_node) written.push_back(a);
  // The count precedes the entries, which is why the records are collected first.
  cv::PutI32(static_cast<int32_t>(written.size()));
  for (ANIFloat* a : written) {
    cv::PutU32(a->key);
    int32_t terms = 0;
    for (ExprTerm* t = a->FirstTerm(); t; t = t->next) ++terms;
    cv::PutI32(terms);
    if (terms > 0) cv::PutU32(a->key);
    for (ExprTerm* t = a->FirstTerm(); t; t = t->next) {
      const bool has = HasSource(t);
      cv::PutU8(has ? 1 : 0);
      // One field holds either a small source code or a record key; the loader takes values above
      // EXPR_NUMERIC as keys.
      if (has) cv::PutU32(t->source == EXPR_RECORD ? t->record->key : static_cast<uint32_t>(t->source));
      cv::PutF32(t->coefficient);
      cv::PutI32(t->op);
      cv::PutI32(t->function);
    }
    cv::PutU8(a->texture_node ? 1 : 0);
    if (a->texture_node) {
      cv::PutText(a->texture_node->name, 256);
      cv::PutU32(0);
      cv::PutF32(a->texture_min);
      cv::PutF32(a->texture_max);
    }
  }
}

bool LoadExpressionSection() {
  if (workspace_version <= 66) return true;
  // Versions 67 to 72 have no leading record key and no texture flag; functions are stored from 74
  // on.
  const bool keyed = workspace_version > 72;
  const bool with_functions = workspace_version > 73;
  int32_t count = 0;
  if (!cv::GetI32(count) || count < 0 || count > kMaxSectionCount) return false;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t record_key = 0;
    int32_t terms = 0;
    if (keyed && !cv::GetU32(record_key)) return false;
    if (!cv::GetI32(terms) || terms < 0 || terms > kMaxSectionCount) return false;
    ANIFloat* target = nullptr;
    if (terms > 0) {
      uint32_t k = 0;
      if (!cv::GetU32(k)) return false;
      target = FindANIByKey(k);
    }
    ExprTerm* tail = target ? LastTerm(target) : nullptr;
    for (int32_t j = 0; j < terms; ++j) {
      uint8_t has = 0;
      uint32_t source = 0;
      ExprTerm term;
      term.function = EXPR_FN_NONE;
      if (!cv::GetU8(has) || (has && !cv::GetU32(source)) || !cv::GetF32(term.coefficient) ||
          !cv::GetI32(term.op) || (with_functions && !cv::GetI32(term.function)))
        return false;
      if (has && source >= EXPR_TIME && source <= EXPR_NUMERIC) {
        term.source = static_cast<int32_t>(source);
      } else if (has && source > EXPR_NUMERIC) {
        // A key without a record leaves the term without a source.
        term.record = FindANIByKey(source);
        term.source = term.record ? EXPR_RECORD : EXPR_NONE;
      }
      // Terms of an unknown record are still read in full, keeping the stream aligned for the next
      // entry.
      if (!tail) continue;
      tail->next = new ExprTerm(term);
      tail = tail->next;
      tail->next = nullptr;
    }
    uint8_t has_texture = 0;
    if (keyed && !cv::GetU8(has_texture)) return false;
    if (has_texture) {
      char node_name[256];
      uint32_t skipped;
      float tmin, tmax;
      if (!cv::GetText(node_name, sizeof node_name) || !cv::GetU32(skipped) || !cv::GetF32(tmin) ||
          !cv::GetF32(tmax))
        return false;
      if (ANIFloat* a = FindANIByKey(record_key)) {
        a->texture_node = GetNode(node_name);
        a->texture_min = tmin;
        a->texture_max = tmax;
      }
    }
  }
  // The curves read back show their expressions, as they did when saved.
  for (ANIFloat* a = FirstANI(); a; a = a->next)
    if (a->HasExpression()) ResampleExpression(a);
  return true;
}
