#pragma once

// Where a generation's rows become records: on the shared pool, the readers handing copies over, or on
// the readers that step them.
enum class RowFormatting { OffReaders, OnReaders };
