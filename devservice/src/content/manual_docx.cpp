#include "manual_docx.h"
