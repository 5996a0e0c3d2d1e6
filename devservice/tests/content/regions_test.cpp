#include "content/regions.h"
