#pragma once

#include <QString>
#include <QStringView>

// Text that came from outside (a command-line argument, a bus caller's
// string), quoted for a message a person reads: at most maxLength
// characters, then "…" and how long it was; control and formatting
// characters (terminal escape sequences, line breaks, bidirectional
// overrides, zero-width marks, lone surrogates) written as \u{XXXX} so a
// terminal or log shows them instead of acting on them.
QString quotedText(QStringView text, qsizetype maxLength = 64);
