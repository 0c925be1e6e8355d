/*
 * Exports symbols while the library itself builds and imports them elsewhere.
 */
#pragma once

#include <QtGlobal>

#if defined(REDF_INHOUSE_LIBRARY)
#define INHOUSE_EXPORT Q_DECL_EXPORT
#else
#define INHOUSE_EXPORT Q_DECL_IMPORT
#endif
