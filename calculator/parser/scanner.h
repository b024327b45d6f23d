// The calculator's scanner: cuts the UTF-8 text of one line into grammar tokens by longest match
// over its rule table (a tie goes to the earlier rule), with a token-reporting mode that the
// driver uses to analyse a text without parsing it. A single match may hold at most
// ZCalcParser::kMaxTokenBytes bytes; a longer one is an unknown character and is skipped whole.
#pragma once

#include "calculator/parser/calc_tokens.h"

#include <string>
#include <vector>

class ZCalcParser;

class ZCalcScanner {
public:
    ZCalcScanner(ZCalcParser& driver, const std::string& text);

    // The next token's number, 0 at the end of the text.
    int Next(ZCalcTokenValue& value, ZCalcLocation& location);

private:
    struct Match {
        int rule = 0;
        int length = 0;
    };

    Match LongestMatch(std::size_t at) const;
    int RuleLength(int rule, std::size_t at) const;
    int OperatorLength(int rule, std::size_t at) const;
    int NumberLength(std::size_t at, char mark) const;
    int SuperscriptLength(std::size_t at) const;
    int NameLength(std::size_t at) const;
    std::size_t NextOf(const std::vector<std::size_t>& positions, std::size_t from) const;
    int NormalAction(const Match& match, ZCalcTokenValue& value, ZCalcLocation& location,
                     bool* skipped);
    int OperatorAction(int rule, ZCalcTokenValue& value, const ZCalcLocation& location,
                       bool* skipped);
    int Notify(bool operandExpected, int token);
    int TokenModeAction(const Match& match, ZCalcTokenValue& value, ZCalcLocation& location,
                        bool* skipped);

    ZCalcParser& m_driver;
    const std::string& m_text;
    std::size_t m_position = 0;
    // Where the line feeds, closing brackets and double quotes stand, for the rules that look
    // ahead for them.
    std::vector<std::size_t> m_lineFeeds;
    std::vector<std::size_t> m_closingBrackets;
    std::vector<std::size_t> m_quotes;
};

// Whether the scanner reads the text in token-reporting mode; process-wide like the rest of the
// parse state.
bool ScannerInTokenMode();
