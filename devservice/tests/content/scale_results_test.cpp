#include "content/scale_results.h"
