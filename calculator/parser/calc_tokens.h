// Token numbers of the calculator grammar, the semantic value and location of one token.
#pragma once

#include <QUuid>

#include <cstdint>
#include <memory>
#include <string>

class ZCalcSymbol;

namespace ZCalcToken {
enum : int {
    End = 0,
    ReportedToken = 258,
    Number = 259,
    DegreeNumber = 260,
    Superscript = 261,
    Infinity = 262,
    Name = 263,
    Function = 264,
    ScopeFunction = 265,
    Measurement = 266,
    LParen = 267,
    RParen = 268,
    LBracket = 269,
    RBracket = 270,
    LBrace = 271,
    RBrace = 272,
    Newline = 273,
    If = 274,
    Then = 275,
    Else = 276,
    Compare = 279,
    Assign = 280,
    Minus = 281,
    Plus = 282,
    Divide = 284,
    Multiply = 285,
    UnaryPlus = 286,
    UnaryMinus = 287,
    Power = 288,
    Comma = 289,
    Semicolon = 290,
    RangeDots = 291,
    Reals = 292
};
}

// What a bracketed reference text resolved to.
struct ReferenceRequest {
    ZCalcSymbol* symbol = nullptr;
    int32_t unitId = -1;
    QUuid dataSetId;
    // The whole token text, brackets included, when nothing was resolved.
    std::string text;
};

struct ZCalcPosition {
    int line = 1;
    int column = 1;
};

struct ZCalcLocation {
    ZCalcPosition begin;
    ZCalcPosition end;
};

struct ZCalcTokenValue {
    std::string text;
    ZCalcSymbol* symbol = nullptr;
    std::unique_ptr<ReferenceRequest> request;
    uint32_t compareKind = 0;
};
