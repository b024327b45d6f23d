// Plain infix text of a tree, for the operations of the parse driver that rewrite a line around
// one call. Parentheses stand where the user wrote them or where precedence needs them.
#pragma once

#include <string>

struct ASTNode;

std::string InfixText(const ASTNode* root);
