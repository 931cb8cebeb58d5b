#include "native/app_delegate.h"
