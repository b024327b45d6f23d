// The STAPL player's checks of a whole parsed file, made before anything runs. A statement uses
// a name only where the name's declaration is seen: the procedure's own, run on every road that
// reaches the statement, or one of a data block the procedure names in USES. Every value has the
// shape its place asks for: a number, or the elements of a Boolean array (a range or a '#' or
// '$' literal is either). So what a run could meet from the file's text alone ends the file
// before its first TCK cycle; only what depends on the values a run computes (an index, a size,
// a divisor) is left to the run.
#include "platform/stapl/stapl_program.h"
#include "platform/stapl/stapl_roads.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <numeric>

namespace Stapl {

StaplRoads::StaplRoads(const std::vector<std::array<int, 2>>& next)
{
    const size_t n = next.size();
    m_order.assign(n, -1);
    if (n == 0)
        return;
    // Depth-first numbers and the tree's parents, without recursion: a procedure may be long.
    std::vector<int> vertex{0};
    std::vector<int> parent{-1};
    std::vector<std::pair<int, int>> walk{{0, 0}};
    m_order[0] = 0;
    while (!walk.empty()) {
        const int v = walk.back().first;
        const int k = walk.back().second;
        if (k == 2) {
            walk.pop_back();
            continue;
        }
        ++walk.back().second;
        const int w = next[size_t(v)][size_t(k)];
        if (w < 0 || m_order[size_t(w)] >= 0)
            continue;
        m_order[size_t(w)] = int(vertex.size());
        vertex.push_back(w);
        parent.push_back(m_order[size_t(v)]);
        walk.emplace_back(w, 0);
    }
    const int m = int(vertex.size());
    // Predecessors by depth-first number.
    std::vector<int> predStart(size_t(m) + 1, 0);
    for (int v = 0; v < m; ++v)
        for (int w : next[size_t(vertex[size_t(v)])])
            if (w >= 0)
                ++predStart[size_t(m_order[size_t(w)]) + 1];
    std::partial_sum(predStart.begin(), predStart.end(), predStart.begin());
    std::vector<int> preds(static_cast<size_t>(predStart[size_t(m)]));
    std::vector<int> fill(predStart.begin(), predStart.end() - 1);
    for (int v = 0; v < m; ++v)
        for (int w : next[size_t(vertex[size_t(v)])])
            if (w >= 0)
                preds[size_t(fill[size_t(m_order[size_t(w)])]++)] = v;

    std::vector<int> semi(static_cast<size_t>(m));
    std::iota(semi.begin(), semi.end(), 0);
    std::vector<int> label = semi;
    std::vector<int> ancestor(size_t(m), -1);
    std::vector<int> idom(size_t(m), 0);
    std::vector<int> bucketHead(size_t(m), -1);
    std::vector<int> bucketNext(size_t(m), -1);
    std::vector<int> path;
    // The vertex of least semidominator on the forest path to v, the path compressed as it goes.
    const auto eval = [&](int v) {
        if (ancestor[size_t(v)] < 0)
            return v;
        path.clear();
        for (int u = v; ancestor[size_t(ancestor[size_t(u)])] >= 0; u = ancestor[size_t(u)])
            path.push_back(u);
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            const size_t x = size_t(*it);
            const size_t a = size_t(ancestor[x]);
            if (semi[size_t(label[a])] < semi[size_t(label[x])])
                label[x] = label[a];
            ancestor[x] = ancestor[a];
        }
        return label[size_t(v)];
    };
    for (int w = m - 1; w >= 1; --w) {
        for (int i = predStart[size_t(w)]; i < predStart[size_t(w) + 1]; ++i) {
            const int u = eval(preds[size_t(i)]);
            semi[size_t(w)] = std::min(semi[size_t(w)], semi[size_t(u)]);
        }
        bucketNext[size_t(w)] = bucketHead[size_t(semi[size_t(w)])];
        bucketHead[size_t(semi[size_t(w)])] = w;
        const int p = parent[size_t(w)];
        ancestor[size_t(w)] = p;
        for (int v = bucketHead[size_t(p)]; v >= 0; v = bucketNext[size_t(v)]) {
            const int u = eval(v);
            idom[size_t(v)] = semi[size_t(u)] < semi[size_t(v)] ? u : p;
        }
        bucketHead[size_t(p)] = -1;
    }
    for (int w = 1; w < m; ++w)
        if (idom[size_t(w)] != semi[size_t(w)])
            idom[size_t(w)] = idom[size_t(idom[size_t(w)])];

    // The dominator tree's intervals, walked without recursion.
    std::vector<int> childStart(size_t(m) + 1, 0);
    for (int w = 1; w < m; ++w)
        ++childStart[size_t(idom[size_t(w)]) + 1];
    std::partial_sum(childStart.begin(), childStart.end(), childStart.begin());
    std::vector<int> children(static_cast<size_t>(childStart[size_t(m)]));
    std::vector<int> cursor(childStart.begin(), childStart.end() - 1);
    for (int w = 1; w < m; ++w)
        children[size_t(cursor[size_t(idom[size_t(w)])]++)] = w;
    m_enter.assign(size_t(m), 0);
    m_leave.assign(size_t(m), 0);
    int clock = 0;
    std::vector<std::pair<int, int>> tree{{0, childStart[0]}};
    m_enter[0] = clock++;
    while (!tree.empty()) {
        const int v = tree.back().first;
        const int k = tree.back().second;
        if (k == childStart[size_t(v) + 1]) {
            m_leave[size_t(v)] = clock++;
            tree.pop_back();
            continue;
        }
        ++tree.back().second;
        const int c = children[size_t(k)];
        m_enter[size_t(c)] = clock++;
        tree.emplace_back(c, childStart[size_t(c)]);
    }
}

namespace {

// A data block's variable as the checks know it.
struct StaplGlobal {
    const StaplStmt* declaration = nullptr;
    int block = 0;
    // Its place among all data blocks' declarations, which run in file order.
    int order = 0;
};

// The shape of a value: a number, the elements of a Boolean array, or a range or '#' or '$'
// literal, which reads as either.
enum class StaplShape { Number, Bits, Either };

// What one statement may see, and where it stands.
struct StaplScope {
    QString where; // "procedure P" or "the data blocks"
    const QHash<QByteArray, StaplGlobal>* globals = nullptr;
    // In a procedure: the data blocks its USES names, its own declarations by statement, the
    // roads through it and the statement being checked; in the data blocks: the declaration
    // being checked, which sees only those before it.
    QSet<int> usedBlocks;
    QHash<QByteArray, int> own;
    const std::vector<StaplStmt>* statements = nullptr;
    const StaplRoads* roads = nullptr;
    int at = 0;
    int line = 0;

    [[noreturn]] void Fail(int code, const QString& what) const
    {
        StaplFail(code, QStringLiteral("line %1: %2").arg(line).arg(what));
    }

    const StaplStmt& Resolve(const QByteArray& name) const
    {
        const QString text = QString::fromLatin1(name);
        const auto local = own.find(name);
        if (statements && local != own.end()) {
            // Declared when its declaration has run: on every road to this statement.
            if (roads->Reachable(at) && !roads->AlwaysBefore(local.value(), at))
                Fail(UndefinedName, QStringLiteral("%1 can be used here before its declaration on "
                                                   "line %2 has run")
                                        .arg(text)
                                        .arg((*statements)[size_t(local.value())].line));
            return (*statements)[size_t(local.value())];
        }
        const auto global = globals->find(name);
        if (global != globals->end()) {
            if (!statements && global->order < at)
                return *global->declaration;
            if (statements && usedBlocks.contains(global->block))
                return *global->declaration;
            if (statements)
                Fail(UndefinedName, QStringLiteral("%1 belongs to a data block that %2 does not "
                                                   "name in USES")
                                        .arg(text, where));
        }
        Fail(UndefinedName, QStringLiteral("%1 is not declared in %2").arg(text, where));
    }

    StaplShape Shape(const StaplExpr* e) const
    {
        switch (e->kind) {
        case StaplExpr::Num:
            return StaplShape::Number;
        case StaplExpr::BitsLit:
            return StaplShape::Either;
        case StaplExpr::PackedLit:
            return StaplShape::Bits;
        case StaplExpr::Var: {
            const StaplStmt& d = Resolve(e->name);
            if (d.array && !d.boolean)
                Fail(TypeMismatch, QStringLiteral("the integer array %1 needs an index")
                                       .arg(QString::fromLatin1(e->name)));
            return d.array ? StaplShape::Bits : StaplShape::Number;
        }
        case StaplExpr::Element:
            Resolve(e->name);
            Number(e->a.get());
            return StaplShape::Number;
        case StaplExpr::Slice:
        case StaplExpr::Whole:
            if (!Resolve(e->name).boolean)
                Fail(TypeMismatch, QStringLiteral("%1 is an integer array: ranges are of Boolean "
                                                  "arrays")
                                       .arg(QString::fromLatin1(e->name)));
            if (e->kind == StaplExpr::Whole)
                return StaplShape::Bits;
            Number(e->a.get());
            Number(e->b.get());
            return StaplShape::Either;
        case StaplExpr::Unary:
            Number(e->a.get());
            return StaplShape::Number;
        case StaplExpr::Binary:
            if (e->op == "==" || e->op == "!=") {
                // Two arrays compare element by element.
                const StaplShape a = Shape(e->a.get());
                const StaplShape b = Shape(e->b.get());
                if (a != StaplShape::Number && b != StaplShape::Number)
                    return StaplShape::Number;
            }
            Number(e->a.get());
            Number(e->b.get());
            return StaplShape::Number;
        case StaplExpr::Func:
            if (e->op == "INT") {
                Shape(e->a.get());
                return StaplShape::Number;
            }
            Number(e->a.get());
            return e->op == "BOOL" ? StaplShape::Bits : StaplShape::Number;
        }
        return StaplShape::Number;
    }

    void Number(const StaplExpr* e) const
    {
        if (Shape(e) == StaplShape::Bits)
            Fail(TypeMismatch, QStringLiteral("an array where a number belongs"));
        if (e->kind == StaplExpr::BitsLit && e->bits.size() > 32)
            Fail(TypeMismatch, QStringLiteral("a literal of %1 elements where a number belongs")
                                   .arg(e->bits.size()));
    }

    void Bits(const StaplExpr* e) const
    {
        if (Shape(e) == StaplShape::Number)
            Fail(TypeMismatch, QStringLiteral("a number where a Boolean array's elements belong"));
    }

    // A place a value is stored: whether it takes a Boolean array's elements (else a number).
    bool TakesBits(const StaplExpr* target) const
    {
        const StaplStmt& d = Resolve(target->name);
        switch (target->kind) {
        case StaplExpr::Element:
            Number(target->a.get());
            return false;
        case StaplExpr::Slice:
        case StaplExpr::Whole:
            Shape(target);
            return true;
        default:
            if (d.array && !d.boolean)
                Fail(TypeMismatch, QStringLiteral("the integer array %1 needs an index")
                                       .arg(QString::fromLatin1(target->name)));
            return d.array;
        }
    }

    void Store(const StaplExpr* target, bool bits) const
    {
        if (TakesBits(target) != bits)
            Fail(TypeMismatch, bits ? QStringLiteral("%1 is no Boolean array to take the bits")
                                          .arg(QString::fromLatin1(target->name))
                                    : QStringLiteral("%1 takes a Boolean array's elements, not a "
                                                     "number")
                                          .arg(QString::fromLatin1(target->name)));
    }

    // A declaration's size and initial values.
    void Declaration(const StaplStmt& s) const
    {
        if (!s.array) {
            for (const StaplExprPtr& e : s.exprs)
                Number(e.get());
            return;
        }
        Number(s.exprs[0].get());
        if (s.init != StaplInit::List)
            return;
        const qint64 given = qint64(s.exprs.size()) - 1;
        if (s.boolean) {
            // Numbers give no array's bits: 165 would read as element 0 set alone, and a list
            // has no order that JESD71 files give.
            if (given != 1)
                Fail(TypeMismatch, QStringLiteral("a Boolean array's data is '#', '$' or '@' "
                                                  "digits or another array, not a list"));
            if (Shape(s.exprs[1].get()) == StaplShape::Number)
                Fail(TypeMismatch, QStringLiteral("a Boolean array's data is '#', '$' or '@' "
                                                  "digits or another array, not a number"));
            return;
        }
        for (size_t i = 1; i < s.exprs.size(); ++i)
            Number(s.exprs[i].get());
        // A list gives every element; a size known only when it runs is checked then.
        if (s.exprs[0]->kind == StaplExpr::Num && s.exprs[0]->number != given)
            Fail(IndexOutOfRange,
                 QStringLiteral("%1 values for %2 elements").arg(given).arg(s.exprs[0]->number));
    }

    void Statement(const StaplStmt& s) const
    {
        switch (s.kind) {
        case StaplStmt::Declare:
            Declaration(s);
            break;
        case StaplStmt::Let:
            if (TakesBits(s.exprs[0].get()))
                Bits(s.exprs[1].get());
            else
                Number(s.exprs[1].get());
            break;
        case StaplStmt::If:
            Number(s.exprs[0].get());
            Statement(*s.inner);
            break;
        case StaplStmt::For:
        case StaplStmt::Next: {
            const StaplStmt& d = Resolve(s.names[0]);
            if (d.array)
                Fail(TypeMismatch, QStringLiteral("the loop variable %1 is an array")
                                       .arg(QString::fromLatin1(s.names[0])));
            for (const StaplExprPtr& e : s.exprs)
                Number(e.get());
            break;
        }
        case StaplStmt::Exit:
        case StaplStmt::Push:
        case StaplStmt::Wait:
        case StaplStmt::Trst:
            for (const StaplExprPtr& e : s.exprs)
                if (e)
                    Number(e.get());
            break;
        case StaplStmt::Pop:
            Store(s.exprs[0].get(), false);
            break;
        case StaplStmt::Print:
        case StaplStmt::Export:
        case StaplStmt::Ignore:
            for (const StaplExprPtr& e : s.exprs)
                if (e)
                    Shape(e.get());
            break;
        case StaplStmt::Pad:
            Number(s.exprs[0].get());
            if (s.exprs.size() > 1)
                Shape(s.exprs[1].get());
            break;
        case StaplStmt::IrScan:
        case StaplStmt::DrScan:
        case StaplStmt::Vector: {
            // A scan's length and data, or a vector's drive and values; then what is read.
            const bool vector = s.kind == StaplStmt::Vector;
            if (vector)
                Shape(s.exprs[0].get());
            else
                Number(s.exprs[0].get());
            Shape(s.exprs[1].get());
            if (s.mode == 1) {
                Store(s.exprs[2].get(), true);
            } else if (s.mode == 2) {
                Shape(s.exprs[2].get());
                Shape(s.exprs[3].get());
                Store(s.exprs[4].get(), false);
            }
            break;
        }
        case StaplStmt::Goto:
        case StaplStmt::Call:
        case StaplStmt::Return:
        case StaplStmt::State:
        case StaplStmt::IrStop:
        case StaplStmt::DrStop:
        case StaplStmt::Vmap:
            break;
        }
    }
};

} // namespace

std::vector<std::array<int, 2>> StaplNextStatements(const StaplProcedure& proc,
                                                    const StaplKnownCondition& known)
{
    const int n = int(proc.statements.size());
    const auto within = [n](int i) { return i < n ? i : -1; };
    const auto label = [&](const QByteArray& name) { return within(proc.labels.value(name)); };
    std::vector<std::array<int, 2>> next(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const StaplStmt& s = proc.statements[size_t(i)];
        const int after = within(i + 1);
        switch (s.kind) {
        case StaplStmt::Goto:
            next[size_t(i)] = {label(s.names[0]), -1};
            break;
        case StaplStmt::Return:
        case StaplStmt::Exit:
            next[size_t(i)] = {-1, -1};
            break;
        case StaplStmt::If: {
            const StaplStmt::Kind inner = s.inner->kind;
            const int jump = inner == StaplStmt::Goto ? label(s.inner->names[0]) : -1;
            const std::optional<bool> taken = known ? known(s.exprs[0].get()) : std::nullopt;
            const bool leaves = inner == StaplStmt::Goto || inner == StaplStmt::Return ||
                                inner == StaplStmt::Exit;
            if (taken && *taken && leaves)
                next[size_t(i)] = {jump, -1};
            else if (taken && !*taken)
                next[size_t(i)] = {after, -1};
            else
                next[size_t(i)] = {after, jump};
            break;
        }
        case StaplStmt::For:
            // The body runs at least once, but the checks take a road past it too: a
            // declaration in a loop is not seen after the loop.
            next[size_t(i)] = {after, within(s.partner + 1)};
            break;
        case StaplStmt::Next:
            next[size_t(i)] = {within(s.partner + 1), after};
            break;
        default:
            next[size_t(i)] = {after, -1};
            break;
        }
    }
    return next;
}

void Program::PairLoops(StaplProcedure& proc)
{
    std::vector<int> open;
    for (int i = 0; i < int(proc.statements.size()); ++i) {
        StaplStmt& s = proc.statements[size_t(i)];
        if (s.kind == StaplStmt::For) {
            open.push_back(i);
        } else if (s.kind == StaplStmt::Next) {
            if (open.empty() || proc.statements[size_t(open.back())].names[0] != s.names[0])
                StaplFail(SyntaxError, QStringLiteral("line %1: NEXT without its FOR").arg(s.line));
            s.partner = open.back();
            proc.statements[size_t(open.back())].partner = i;
            open.pop_back();
        }
    }
    if (!open.empty())
        StaplFail(SyntaxError, QStringLiteral("FOR without NEXT in %1").arg(QString::fromLatin1(proc.name)));
}

void Program::Validate()
{
    // A VECTOR needs the signal map of a VMAP somewhere in the file.
    bool vmap = false;
    int vectorLine = 0;
    for (const auto& entry : m_procedures)
        for (const StaplStmt& s : entry.second.statements)
            for (const StaplStmt* t = &s; t; t = t->inner.get()) {
                vmap = vmap || t->kind == StaplStmt::Vmap;
                if (t->kind == StaplStmt::Vector && vectorLine == 0)
                    vectorLine = t->line;
            }
    if (vectorLine != 0 && !vmap)
        StaplFail(UndefinedName, QStringLiteral("line %1: VECTOR without a VMAP").arg(vectorLine));
    for (auto& entry : m_actions)
        for (const auto& step : entry.second.steps)
            if (!m_procedures.count(step.first))
                StaplFail(UndefinedName, QStringLiteral("no procedure %1").arg(QString::fromLatin1(step.first)));

    // The data blocks, in the order they are declared: each declaration sees those before it.
    QHash<QByteArray, StaplGlobal> globals;
    StaplScope data;
    data.where = QStringLiteral("the data blocks before it");
    data.globals = &globals;
    for (size_t block = 0; block < m_dataBlocks.size(); ++block) {
        for (const StaplStmt& s : m_dataBlocks[block]) {
            data.line = s.line;
            data.Declaration(s);
            if (globals.contains(s.names[0]))
                data.Fail(SyntaxError, QStringLiteral("%1 is declared twice in the data blocks")
                                           .arg(QString::fromLatin1(s.names[0])));
            globals.insert(s.names[0], StaplGlobal{&s, int(block), data.at});
            ++data.at;
        }
    }

    // Names are looked up in sets, so that a long USES list costs no more than its length.
    QHash<QByteArray, int> blockByName;
    for (int block = int(m_dataNames.size()) - 1; block >= 0; --block)
        blockByName.insert(m_dataNames[size_t(block)], block);
    for (auto& entry : m_procedures) {
        StaplProcedure& proc = entry.second;
        StaplScope scope;
        scope.where = QStringLiteral("procedure %1").arg(QString::fromLatin1(proc.name));
        scope.globals = &globals;
        scope.statements = &proc.statements;
        QSet<QByteArray> callable;
        for (const QByteArray& used : proc.uses) {
            const auto block = blockByName.constFind(used);
            if (block != blockByName.constEnd())
                scope.usedBlocks.insert(block.value());
            if (m_procedures.count(used))
                callable.insert(used);
            else if (block == blockByName.constEnd())
                StaplFail(UndefinedName, QStringLiteral("no data block %1").arg(QString::fromLatin1(used)));
        }
        for (int i = 0; i < int(proc.statements.size()); ++i) {
            const StaplStmt& s = proc.statements[size_t(i)];
            if (s.kind != StaplStmt::Declare)
                continue;
            scope.line = s.line;
            const QString name = QString::fromLatin1(s.names[0]);
            if (scope.own.contains(s.names[0]))
                scope.Fail(SyntaxError, QStringLiteral("%1 is declared twice in %2").arg(name, scope.where));
            const auto global = globals.find(s.names[0]);
            if (global != globals.end() && scope.usedBlocks.contains(global->block))
                scope.Fail(SyntaxError, QStringLiteral("%1 is declared in %2 and in a data block "
                                                       "it uses")
                                            .arg(name, scope.where));
            scope.own.insert(s.names[0], i);
        }
        PairLoops(proc);
        const StaplRoads roads{StaplNextStatements(proc)};
        scope.roads = &roads;
        for (int i = 0; i < int(proc.statements.size()); ++i) {
            const StaplStmt& s = proc.statements[size_t(i)];
            scope.at = i;
            scope.line = s.line;
            for (const StaplStmt* t = &s; t; t = t->inner.get()) {
                if (t->kind == StaplStmt::Goto && !proc.labels.contains(t->names[0]))
                    StaplFail(UndefinedName, QStringLiteral("no label %1").arg(QString::fromLatin1(t->names[0])));
                if (t->kind == StaplStmt::Call && !m_procedures.count(t->names[0]))
                    StaplFail(UndefinedName, QStringLiteral("no procedure %1").arg(QString::fromLatin1(t->names[0])));
                // A procedure calls those its USES names, and itself.
                if (t->kind == StaplStmt::Call && t->names[0] != proc.name &&
                    !callable.contains(t->names[0]))
                    scope.Fail(UndefinedName, QStringLiteral("%1 calls %2, which its USES does not name")
                                                  .arg(QString::fromLatin1(proc.name),
                                                       QString::fromLatin1(t->names[0])));
            }
            scope.Statement(s);
            // The loop's own state is set by its FOR: a road around it would reach NEXT without.
            if (s.kind == StaplStmt::Next && roads.Reachable(i) && !roads.AlwaysBefore(s.partner, i))
                scope.Fail(SyntaxError, QStringLiteral("NEXT %1 can be reached without its FOR")
                                            .arg(QString::fromLatin1(s.names[0])));
        }
    }
}

} // namespace Stapl
