#include "scale_results.h"
