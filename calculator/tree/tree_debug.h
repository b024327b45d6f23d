// Developer views of an expression tree: a text dump for the error stream and the debugger
// output, and an outline handed item by item to the parser tester's sink.
#pragma once

#include <string>

class QString;
struct ASTNode;

class ZCalcOutlineItem {
public:
    virtual ~ZCalcOutlineItem() = default;
    virtual void SetFlag(int flag) = 0;
    virtual void SetColour(int colour) = 0;
};

class ZCalcOutlineSink {
public:
    virtual ~ZCalcOutlineSink() = default;
    virtual ZCalcOutlineItem* AddItem(int depth, int category, const QString& text,
                                      ZCalcOutlineItem* parent) = 0;
};

// The dump as text, one node per line (an empty parameter continues the line).
std::string DumpTreeText(const ASTNode* root);
// Writes the dump to the error stream and the debugger output.
void DumpTree(const ASTNode* root);
void BuildOutline(const ASTNode* root, ZCalcOutlineSink* sink, int depth = 0);
