/*
 * Declares symbols as exported when REDF_BASE_LIBRARY is defined, and as imported otherwise.
 */
#pragma once

#include <QtGlobal>

#if defined(REDF_BASE_LIBRARY)
#define BASE_EXPORT Q_DECL_EXPORT
#else
#define BASE_EXPORT Q_DECL_IMPORT
#endif
