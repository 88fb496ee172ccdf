#pragma once

// Expressions of animated parameters: a chain of terms combined strictly from
// left to right, each reading the time, the frame, a constant or another
// animated parameter, scaled, passed through an optional function. While a
// record has terms they decide its value instead of its envelope.

#include <cstddef>
#include <cstdint>
#include <string>

class ANIFloat;

// What a term reads.
enum ExprSource : int32_t {
  EXPR_NONE = 0,
  EXPR_TIME = 1,
  EXPR_FRAME = 2,
  EXPR_NUMERIC = 3,  // the constant 1
  EXPR_RECORD = 4,   // the value of another animated parameter (`record`)
};

// How a term combines with the running result; other codes ignore the term.
enum ExprOperator : int32_t { EXPR_ADD = 1, EXPR_SUB = 2, EXPR_MUL = 3, EXPR_DIV = 4, EXPR_POW = 5 };

// Function applied to source x coefficient; other codes apply none.
enum ExprFunction : int32_t {
  EXPR_FN_NONE = 0,
  EXPR_FN_SIN = 1,
  EXPR_FN_COS = 2,
  EXPR_FN_LOG10 = 3,
  EXPR_FN_LOG = 4,
  EXPR_FN_EXP = 5,
  EXPR_FN_SQRT = 6,
  EXPR_FN_RND = 7,  // the value times a random number in [-1, 1]
};

// One term, owned by its record's list.
struct ExprTerm {
  ExprTerm* next = nullptr;
  int32_t source = EXPR_NONE;
  ANIFloat* record = nullptr;  // read when source is EXPR_RECORD
  float coefficient = 1.0f;
  int32_t op = EXPR_ADD;
  int32_t function = EXPR_FN_NONE;
};

// The expression of `record` at `t` seconds; t = -1 means now (the current
// simulation time, other records read from their variables).
float EvaluateExpression(const ANIFloat* record, float t);

// The display text of the expression. With `current` among the terms, its
// part of the text is returned in [*sel_begin, *sel_end).
std::string ExpressionText(const ANIFloat* record, const ExprTerm* current = nullptr,
                           size_t* sel_begin = nullptr, size_t* sel_end = nullptr);

// Term editing (the expression page). Each returns the new current term.
// Adds a term reading `source` (`source_record` for EXPR_RECORD): a last term
// without a source is reused, else a term (coefficient 1, add, no function)
// is appended.
ExprTerm* AddExpressionTerm(ANIFloat* record, int32_t source, ANIFloat* source_record = nullptr);
// Unlinks and frees `term`; its predecessor (or the new first term) becomes
// current. Without terms left the record follows its envelope again.
ExprTerm* DeleteExpressionTerm(ANIFloat* record, ExprTerm* term);
ExprTerm* PreviousExpressionTerm(ANIFloat* record, ExprTerm* term);
ExprTerm* NextExpressionTerm(ExprTerm* term);
// Recomputes the record's envelope samples from the expression for display
// (or from the envelope when there are no terms).
void ResampleExpression(ANIFloat* record);

// Frees every term of the record.
void FreeExpression(ANIFloat* record);
// Clears the source of every term, in every record, that reads `gone`.
void ForgetExpressionSource(const ANIFloat* gone);

// The expression section of the scene file: expression terms and texture
// bindings of every record, which refer to records by identity key and so are
// written after all nodes.
void SaveExpressionSection();
// False on a damaged section (counts out of range, short read).
bool LoadExpressionSection();
