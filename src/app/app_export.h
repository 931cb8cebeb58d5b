#pragma once
#include <QtCore/qglobal.h>

#if defined(KIV_APP_LIBRARY)
#define KIV_APP_EXPORT Q_DECL_EXPORT
#else
#define KIV_APP_EXPORT Q_DECL_IMPORT
#endif
