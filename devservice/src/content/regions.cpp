#include "regions.h"
