#include "edf_writer.h"
