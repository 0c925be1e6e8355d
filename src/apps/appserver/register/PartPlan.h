#pragma once

#include "DocumentRange.h"

#include <QList>

class RegisterRepository;

// Splits a register's documents into parts by the index's key, to be read at once: into runs of whole
// days when the period has enough of them, otherwise each day into runs of document numbers between
// its lowest and highest (two lookups in the index per day). Parts may turn out empty; together, in
// order, they hold exactly the documents of the whole, in register order.
class PartPlan
{
public:
    static QList<DocumentRange> split(const DocumentRange &whole, int parts, RegisterRepository &repository);
};
