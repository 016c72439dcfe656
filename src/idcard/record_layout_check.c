/* Compiles the public header as C, so its layout checks and declarations stay valid C. */
#include "Mireq_GetCardInfo.h"

/* Keeps the unit non-empty for compilers that reject empty ones. */
int mireq_record_layout_check_size(void) { return (int)sizeof(MireqIdCardRecord); }
