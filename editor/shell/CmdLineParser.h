// The command-line tokenizer of the editor: blanks split tokens, a token with
// an odd number of double quotes runs on to the next quote, one pair of
// enclosing quotes is removed. Pure functions over a command-line text; the
// program itself walks the arguments the shell already split (modMain).
#pragma once

#include <QString>
#include <QStringList>

namespace CmdLineParser {

// Fills tokens from commandLine (the arguments only). The list always holds
// at least one element; an odd number of double quotes in the whole text
// leaves the single empty token.
void CL_Get(QStringList& tokens, const QString& commandLine);
// Appends one token: into element 0 while that is empty, else as a new last
// element; one pair of enclosing double quotes is removed.
void CL_AddItem(QStringList& tokens, const QString& newString);
// Non-overlapping, case-sensitive occurrences of sChar in sInput.
qint32 CL_CountChar(const QString& sInput, const QString& sChar);

}  // namespace CmdLineParser
