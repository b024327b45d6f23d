// The per-row form of an expression tree: after a row has been evaluated by walking the tree,
// a tree whose remaining work writes nothing (no cache still to fill, no transform, no user
// function, no assignment below the top) is turned into a flat program of value operations,
// kept on its root node. Later rows run the program as long as every node it was made from is
// as it was then; any change to the tree, its marks, the symbols' kinds or the angle unit sends
// the row back to the tree walk and the program is made again.
#pragma once

#include "calculator/evaluation/evaluation_arithmetic.h"

#include <cstdint>

struct ASTNode;
struct ZCalcEvaluationContext;

// Headers of the value RunEvaluationProgram gives when it did not run (no value has them):
// the row must walk the tree and then RememberEvaluatedTree; or the tree is not compiled any
// more and the walk is all.
constexpr uint32_t kProgramNotRun = 0xFFFFFFFFu;
constexpr uint32_t kProgramNeverRuns = 0xFFFFFFFEu;

// The row's value through the root's program (handed back in registers), or a value with one
// of the headers above.
ZCalcArithmetic::Value RunEvaluationProgram(uint8_t options, ASTNode* root,
                                            ZCalcEvaluationContext* context);
// Called after a tree walk of the root's row: makes the program of the tree as it now is.
void RememberEvaluatedTree(uint8_t options, ASTNode* root);
// Frees the program a node holds (nodes that are no root of an evaluation hold none).
void DiscardEvaluationProgram(ASTNode* node);
// Whether the node holds a program that the next row runs; for tests of the switch-over.
bool HasRunnableEvaluationProgram(const ASTNode* root);
