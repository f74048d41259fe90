#include "physics2d/Physics2DClasses.h"

