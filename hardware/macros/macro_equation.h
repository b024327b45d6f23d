// The macro equation language: a measurement computed from other measurements of the same
// sensor ("[n]" is measurement n) with operators and stateful functions. The text is split
// into tokens, parsed into a tree, and built into an operation tree that VarnicMacroCalc owns
// and evaluates once per sample. Operators of equal precedence group from the right, a leading
// "-" joins only a number literal, and numbers are read with the C locale.
#pragma once

#include <QString>

#include <memory>
#include <vector>

class VarnicMacroOperation;
class VarnicMacroOpInput;
class VarnicSensor;

// One token, and after parsing one node of the parse tree.
struct EquationNode {
    static constexpr int Punctuation = 0;
    static constexpr int Number = 1;
    static constexpr int Operator = 2;
    static constexpr int Function = 3;
    static constexpr int Name = 4;

    QString text;
    int kind = Punctuation;
    int precedence = 0;
    std::vector<std::unique_ptr<EquationNode>> children;
    // Levels of the sub-tree below and including this node.
    int height = 1;
};

class EquationParser {
public:
    // The deepest parenthesis nesting and the tallest tree an equation may have; sensors carry
    // equations in their own memory, so nothing deeper is followed.
    static constexpr int MaxDepth = 256;

    // Splits the text into tokens; the parse starts after a leading "name =".
    void Tokenize(const QString& text);
    // The parse tree of the tokens, or null on failure (logged).
    std::unique_ptr<EquationNode> Parse();

    QString target;
    std::vector<std::unique_ptr<EquationNode>> tokens;
    int position = 0;
    std::unique_ptr<EquationNode> root;

private:
    void AddToken(const QString& text);
    bool BuildTree(EquationNode* parent, int level, std::unique_ptr<EquationNode>& levelRoot);
};

class VarnicMacroCalc {
public:
    VarnicMacroCalc();
    virtual ~VarnicMacroCalc();
    VarnicMacroCalc(const VarnicMacroCalc&) = delete;
    VarnicMacroCalc& operator=(const VarnicMacroCalc&) = delete;

    virtual bool IsPeriodic() const;
    virtual bool IsInstantaneous() const;

    // Keeps the text and builds its operation tree; the root, or null on failure.
    VarnicMacroOperation* Parse(const QString& equation);
    // Binds every "[n]" to measurement n's macro; on a missing one the tree is dropped.
    bool BindInputs();
    // Start of a run: every operation's point and state.
    void Reset();
    // Evaluates at the point's time; on success the point is the result, else unchanged.
    bool Evaluate(double& pointX, double& pointY);

    QString text;
    std::unique_ptr<VarnicMacroOperation> root;
    VarnicSensor* sensor = nullptr;
    // Every "[n]" leaf of the tree, in building order; owned by the tree.
    std::vector<VarnicMacroOpInput*> inputs;

private:
    std::unique_ptr<VarnicMacroOperation> Build(const EquationNode& node);
};
