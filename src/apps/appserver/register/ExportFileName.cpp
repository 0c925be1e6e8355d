/*
 * Passes a typed file name to FileNameRule and returns its verdict unchanged.
 */
#include "ExportFileName.h"

#include "FileNameRule.h"

QString ExportFileName::problem(const QString &name)
{
    return FileNameRule::problem(name);
}
