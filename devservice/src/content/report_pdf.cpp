#include "report_pdf.h"
