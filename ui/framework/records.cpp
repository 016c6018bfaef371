#include "ui/framework/yx_framework.h"
