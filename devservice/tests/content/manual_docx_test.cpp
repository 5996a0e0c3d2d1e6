#include "content/manual_docx.h"
