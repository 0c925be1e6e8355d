#pragma once

#include "ScriptCommand.h"

#include <QString>

// Parses one line of an automation script. Blank lines and lines whose first non-blank character is '#'
// are skipped. Words are separated by blanks; a TEXT argument is the rest of the line after the blank
// that ends the word before it, or one JSON string in double quotes.
class ScriptParser
{
public:
    struct Result
    {
        bool skip = false; // blank line or comment
        ScriptCommand command;
        QString error; // why the line is not a command; empty when it is
    };

    static Result parse(QString line);
};
