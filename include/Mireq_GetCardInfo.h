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

#include <stddef.h>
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

/* Connects to the reader and makes Port the route of every later call.
 * [in] Port: 1..1000 serial port COM Port; 1001..2000 the ID-reader library; 2001 and above
 *      the reader's USB-HID interface. Stored with Extport and Baud before anything is tried,
 *      so they stay even when connecting fails.
 * [in] Extport: extension port of the reader, 'A'..'k'; any other value (e.g. '0') means the
 *      reader itself. Commands on the serial route are sent to this extension port.
 * [in] Baud: line speed of the serial route, e.g. 9600 or 115200.
 * Serial route: for Port 1..16 at 9600 with an extension port, the reader is first switched
 * to it. At 9600 and 115200 the module probes the speed: it asks the reader to move to Baud,
 * first at Baud, then at the other of the two speeds (a reader left at 115200 by an earlier
 * session is found and moved back); each try waits at most 600 ms. A reader that answers at
 * neither speed turns probing off for the rest of the process. Other speeds open the port
 * without probing.
 * Returns 0 with the port open; -1 when the port does not open or the reader answered at
 * neither speed. The HID and ID-reader library routes are not served by this build yet and
 * return -1. */
MIREQ_API int MIREQ_CALL Dev_Connect(int Port, char Extport, int Baud);

/* Closes the connection of the current route and sets the stored port number and baud rate
 * to -1, so serial operations fail with -19 until the next Dev_Connect.
 * Returns 0 on the serial route (also when nothing was open); -1 on the HID and ID-reader
 * library routes, which this build does not serve yet. */
MIREQ_API int MIREQ_CALL Dev_Disconnect(void);

/* Chooses how IC card commands are framed on the serial route: 2 nibble frames, 26 '&' hex
 * frames, 28 '(' hex frames. Any value is stored; IC card operations fail with -100 unless it
 * is 2, 26 or 28. Returns 0. */
MIREQ_API int MIREQ_CALL ModifiedCommandselect(int Select);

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

/* The ID card record: filled by the ID card reads, 5798 bytes, byte arrays end to end with no
 * gaps. Every text field holds GBK text ended by a zero byte inside its width. A read that has
 * decoded the card first clears every field from IDname to headPhotoBase64 (fingerprint only
 * when it fills it) and then copies the values in; a read that fails earlier leaves the record
 * as it was. photoPath is only read.
 *
 *   field            resident card                      foreign permanent-resident card
 *   IDname           name                               Chinese name
 *   En_name          empty                              English name
 *   gender           gender name (see below)            gender name
 *   nation           nation name                        nationality code (3 letters)
 *   birthday         eight digits, year month day       eight digits
 *   address          address                            empty
 *   cardID           ID number                          permit number
 *   issuingOrg       issuing authority                  authority code (4 digits)
 *   validStart       eight digits                       eight digits
 *   validEnd         eight digits or "长期" (GBK)        eight digits or "长期"
 *   genderCode       gender code character              empty
 *   nationCode       two-digit nation code              empty
 *   ID_CardVer       empty                              card version (2 digits)
 *   ID_CardTag       "N"                                card type ("I")
 *   fingerprint      raw bytes of a read that asks for fingerprint data, else untouched
 *   appendMsg        empty
 *   headPhotoBase64  Base64 text of the head photo file
 *   photoPath        [in] where the head photo goes
 *
 * gender holds "男" or "女"; the longer names "未知" (code 0) and "未说明" (code 9) do not fit
 * with their zero byte, so the field keeps the whole characters that fit ("未") and genderCode
 * tells them apart. The field is always terminated inside its four bytes. */
typedef struct MireqIdCardRecord {
  char IDname[32];
  char En_name[120];
  char gender[4];
  char nation[20];
  char birthday[12];
  char address[72];
  char cardID[20];
  char issuingOrg[32];
  char validStart[12];
  char validEnd[12];
  char genderCode[4];
  char nationCode[4];
  char ID_CardVer[4];
  char ID_CardTag[2];
  unsigned char fingerprint[1024];
  char appendMsg[72];
  char headPhotoBase64[4096];
  char photoPath[256];
} MireqIdCardRecord;

/* Layout checks: callers built against any release share this exact layout. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define MIREQ_LAYOUT_CHECK(cond, what) static_assert(cond, what)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define MIREQ_LAYOUT_CHECK(cond, what) _Static_assert(cond, what)
#else
#define MIREQ_LAYOUT_CHECK_JOIN2(a, b) a##b
#define MIREQ_LAYOUT_CHECK_JOIN(a, b) MIREQ_LAYOUT_CHECK_JOIN2(a, b)
#define MIREQ_LAYOUT_CHECK(cond, what) \
  typedef char MIREQ_LAYOUT_CHECK_JOIN(mireq_layout_check_, __LINE__)[(cond) ? 1 : -1]
#endif
#define MIREQ_RECORD_AT(field, offset)                         \
  MIREQ_LAYOUT_CHECK(offsetof(MireqIdCardRecord, field) == (offset), \
                     "MireqIdCardRecord." #field " must be at byte " #offset)
MIREQ_LAYOUT_CHECK(sizeof(MireqIdCardRecord) == 5798, "MireqIdCardRecord must be 5798 bytes");
MIREQ_RECORD_AT(IDname, 0);
MIREQ_RECORD_AT(En_name, 32);
MIREQ_RECORD_AT(gender, 152);
MIREQ_RECORD_AT(nation, 156);
MIREQ_RECORD_AT(birthday, 176);
MIREQ_RECORD_AT(address, 188);
MIREQ_RECORD_AT(cardID, 260);
MIREQ_RECORD_AT(issuingOrg, 280);
MIREQ_RECORD_AT(validStart, 312);
MIREQ_RECORD_AT(validEnd, 324);
MIREQ_RECORD_AT(genderCode, 336);
MIREQ_RECORD_AT(nationCode, 340);
MIREQ_RECORD_AT(ID_CardVer, 344);
MIREQ_RECORD_AT(ID_CardTag, 348);
MIREQ_RECORD_AT(fingerprint, 350);
MIREQ_RECORD_AT(appendMsg, 1374);
MIREQ_RECORD_AT(headPhotoBase64, 1446);
MIREQ_RECORD_AT(photoPath, 5542);
#undef MIREQ_RECORD_AT

/* IDCardReadSam: the identity of the security module (SAM) in the reader's ID card module, as
 * the 36-character text "MM.mm-DDDDDDDD-NNNNNNNNNN-NNNNNNNNNN".
 * Route: HID for port numbers 2001 and above, serial (COM n) for every other port number.
 * [out] length: receives 36; must not be NULL (-21).
 * [out] text: at least 37 bytes; receives the text and a zero byte; must not be NULL (-21).
 * Returns 0; -1 no HID reader / the serial port does not open; -19 bad port number; -3 no reply
 * within 5 s; -22 a corrupt or short reply; -58 the module reported a failure; -52 the module's
 * numbers do not make a 36-character text. Nothing is written on failure. */
MIREQ_API int MIREQ_CALL IDCardReadSam(unsigned char* length, char* text);

/* IDCardReadSerialNum: the serial number of the ID card on the reader, as Hex text (two
 * upper-case characters per byte).
 * Route: as IDCardReadSam.
 * [out] length: receives the text's length (16 for the usual 8-byte number); must not be NULL.
 * [out] text: receives the text and a zero byte: 2n + 1 bytes for an n-byte number; a buffer
 *   of 65 bytes holds any number this function returns. Must not be NULL (-21).
 * Returns 0; the link failures of IDCardReadSam; -57 the reply does not end in 90 00 (no card
 * on the reader); -58 the module reported a failure; -52 a number longer than 32 bytes.
 * Nothing is written on failure. */
MIREQ_API int MIREQ_CALL IDCardReadSerialNum(unsigned char* length, char* text);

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
