#pragma once

#include "DocumentRow.h"

// The fiscal documents of one register, one at a time, in register order. Throws RepositoryError.
class DocumentCursor
{
public:
    virtual ~DocumentCursor() = default;

    // false at the end. The row's texts stay valid until the next call.
    virtual bool next(DocumentRow *row) = 0;
};
