/*
 * Mireq_GetCardInfo.h - host-side access module of the multi-function card reader.
 *
 * Every export returns a Result code: 0 on success, a negative value on failure (see
 * "Result codes" in the README). Texts passed in and out are GBK (code page 936).
 * Outputs are written only on success unless an export says otherwise. Calls must not
 * overlap: the module serves one reader per process from the caller's thread.
 *
 * Port numbers given to Dev_Connect choose the route:
 *   2001 and above  the reader's USB-HID interface (the default before any Dev_Connect)
 *   1001 to 2000    the ID-reader library (connect, disconnect and ID card reads)
 *   1 to 1000       serial port COM n (on Linux: $MIREQ_COM<n>, else /dev/ttyS<n-1>)
 *
 * Six exports carry a decorated name on Windows (_Dev_SetBaud@4, _Dev_GetFirmVer@8,
 * _Mag_StartReadCard@0, _Mag_GetStatus@4, _Mag_GetMagData@24, _Mag_StopReadMag@0). ELF
 * symbols cannot carry that form, so on Linux they are exported under their plain names
 * (Dev_SetBaud, Dev_GetFirmVer, ...), which is what this header declares.
 */
#ifndef MIREQ_GETCARDINFO_H
#define MIREQ_GETCARDINFO_H

#include <stdint.h>

#include "mireq_version.h"

#if defined(_WIN32)
#define MIREQ_CALL __stdcall
#if defined(MIREQ_BUILDING)
#define MIREQ_API __declspec(dllexport)
#else
#define MIREQ_API __declspec(dllimport)
#endif
#else
#define MIREQ_CALL
#define MIREQ_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------------------
 * Connection
 * ------------------------------------------------------------------------------------- */

/* Writes the module's version text "V1.0.1 Build 171227" and a terminating zero.
 * [out] version: at least 20 bytes; must not be NULL (-21). */
MIREQ_API int MIREQ_CALL GetDllVersion(char* version);

/* ---------------------------------------------------------------------------------------
 * Device queries and beeper
 * ------------------------------------------------------------------------------------- */

/* ---------------------------------------------------------------------------------------
 * IC card slots and APDU exchange
 * ------------------------------------------------------------------------------------- */

/* ---------------------------------------------------------------------------------------
 * PBOC financial card application
 * ------------------------------------------------------------------------------------- */

/* ---------------------------------------------------------------------------------------
 * Social-security and resident health cards
 * ------------------------------------------------------------------------------------- */

/* ---------------------------------------------------------------------------------------
 * ID cards
 * ------------------------------------------------------------------------------------- */

/* ---------------------------------------------------------------------------------------
 * Magnetic stripe
 * ------------------------------------------------------------------------------------- */

/* ---------------------------------------------------------------------------------------
 * ETC and M1 cards
 * ------------------------------------------------------------------------------------- */

#ifdef __cplusplus
}
#endif

#endif /* MIREQ_GETCARDINFO_H */
