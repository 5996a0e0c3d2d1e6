#include "content/report_pdf.h"
