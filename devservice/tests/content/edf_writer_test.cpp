#include "content/edf_writer.h"
