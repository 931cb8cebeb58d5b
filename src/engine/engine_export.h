/*
 * Marks symbols as exported while building the engine library, imported elsewhere.
 */
#pragma once
#include <QtCore/qglobal.h>

#if defined(KIV_ENGINE_LIBRARY)
#define KIV_ENGINE_EXPORT Q_DECL_EXPORT
#else
#define KIV_ENGINE_EXPORT Q_DECL_IMPORT
#endif
