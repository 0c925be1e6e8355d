/*
 * Exports the marked symbols while the screen's library is built, imports them elsewhere.
 */
#pragma once

#include <QtGlobal>

#if defined(REDF_SCREEN_LIBRARY)
#define SCREEN_EXPORT Q_DECL_EXPORT
#else
#define SCREEN_EXPORT Q_DECL_IMPORT
#endif
