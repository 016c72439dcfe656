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
/* The module's .def file names the exports, the decorated ones included. */
#define MIREQ_API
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
 * HID route: the reader (USB vendor 0483, product 5750) is looked for among the HID devices
 * and opened; when it is already open it is opened again. On Linux it is a /dev/hidraw* node
 * (packaging/70-mireq.rules gives the logged-in user access to it).
 * Library route (Port 1001..2000): the ID-reader library "libsdtapi.so" ("sdtapi.dll") is
 * loaded from this module's folder (once per process), the serial link is closed, and the
 * library opens its port Port and checks its security module (SAM).
 * Returns 0 with the port open; -1 when the port does not open, the reader answered at
 * neither speed, or no HID reader is present; library route: -1006 the library cannot be
 * loaded, -1007 one of its entries is missing (the next call tries again), -1 the library's
 * port does not open or its SAM is not ready; after an earlier successful library connect,
 * the library's own value of the call that failed instead of -1. */
MIREQ_API int MIREQ_CALL Dev_Connect(int Port, char Extport, int Baud);

/* Closes the connection of the current route and sets the stored port number and baud rate
 * to -1, so serial operations fail with -19 until the next Dev_Connect.
 * Returns 0 on the serial and HID routes (also when nothing was open; the HID reader is
 * looked for afresh by the next call). Library route: ports 1001 to 1016 have the library
 * close its port and return the library's own value (144 when it closed); -1006 / -1007 when
 * the library cannot be bound (port number and baud rate then stay); ports 1017 to 2000
 * close nothing and return 0. */
MIREQ_API int MIREQ_CALL Dev_Disconnect(void);

/* Chooses how IC card commands are framed on the serial route: 2 nibble frames, 26 '&' hex
 * frames, 28 '(' hex frames. Any value is stored; IC card operations fail with -100 unless it
 * is 2, 26 or 28. Returns 0. */
MIREQ_API int MIREQ_CALL ModifiedCommandselect(int Select);

/* ---------------------------------------------------------------------------------------
 * Device queries and beeper
 * ------------------------------------------------------------------------------------- */

/* Sends the ID card module's baud-rate command for baud (19200, 38400, 57600, 115200; any
 * other value asks for 9600) and checks the module's 11-byte answer. Neither the port's speed
 * nor the context's baud rate changes. Serial ports only: on an HID port it returns 0 and
 * sends nothing. Windows name: _Dev_SetBaud@4.
 * Returns 0; -22 for any other answer; -3 no answer in 1 s; -19, -1 the port does not open. */
MIREQ_API int MIREQ_CALL Dev_SetBaud(int baud);

/* Reads the firmware version of the reader's main controller.
 * [out] version: at least 256 bytes; receives the version bytes (not zero-terminated).
 * [out] length:  the number of version bytes.
 * Both must not be NULL (-21). Windows name: _Dev_GetFirmVer@8.
 * Returns 0; -56 (serial) or -58 (HID) when the reader answers with a failure status;
 * -3 no answer; -22 a corrupt answer; -52 an answer longer than 256 bytes (HID);
 * -1 no reader on HID, or the serial port does not open (-19 after Dev_Disconnect). */
MIREQ_API int MIREQ_CALL Dev_GetFirmVer(unsigned char* version, int* length);

/* Sounds the reader's beeper: durationTime, intervalTime and times go to the reader as they are.
 * Returns 0. Serial: -22 for a corrupt answer, -3 no answer, -19, -20, -1 port failures.
 * HID: -1 when no reader is found, else 0 whatever the reader answers. */
MIREQ_API int MIREQ_CALL ICCard_Beep(unsigned char durationTime, unsigned char intervalTime,
                                     unsigned char times);

/* Reads the version of one module of the reader on serial port iPort at iBaud. The serial
 * port is closed if open and opened at iPort/iBaud, and stays open so afterwards.
 * [in]  psExtPort:    not used; may be NULL.
 * [in]  psModuleName: "CK", "IC", "FJ", "ZW", "MM" or "CARD", all upper or all lower case.
 *                     Any other name shows the message "设备名称错误！" and returns 0 with
 *                     an empty version. "IC" gives an empty version unless the command set
 *                     (ModifiedCommandselect) is 2, 26 or 28.
 * [out] psVer:        256 bytes: the 10 version characters followed by zeros.
 * psModuleName and psVer must not be NULL (-21). A failure is also shown as a message
 * "<code>|<text>" (on Linux: one line on standard error) under the title "提示".
 * When the context's port number is an HID port it returns 0 and does nothing.
 * Returns 0; -5 an answer of the wrong length; -56 the IC module reports a failure; -22 a
 * corrupt answer; -3 no answer in 2 s; -19, -1 the port does not open. */
MIREQ_API int MIREQ_CALL GetFwVersion(int iPort, int iBaud, char* psExtPort, char* psModuleName,
                                      char* psVer);

/* ---------------------------------------------------------------------------------------
 * IC card slots and APDU exchange
 *
 * The reader has three slots: the contact slot, the contactless field and a second contact
 * slot. Each link (serial, HID) remembers the slot it powered last, the "active slot"; every
 * APDU goes there. Over a serial port the command-set selector (ModifiedCommandselect: 2, 26
 * or 28) picks the frames of the contact-slot commands; any other value makes these exports
 * return -100. The serial exports need the port opened by Dev_Connect (-20 otherwise).
 * Common failures: -21 a required pointer is NULL; -3 the reader did not answer in time;
 * -22 the answer was corrupt; -1 no HID reader.
 * ------------------------------------------------------------------------------------- */

/* Powers on the card in a slot and makes that slot the active slot.
 * [in]  CardType: 0 contact slot, 1 contactless field, 2 the first slot holding a card,
 *       16 (serial) or 10 (HID) the second contact slot. Serial: any other value -11 (under
 *       selectors 26 and 28 there is no second contact slot; 16 powers the field). HID: any
 *       other value -1.
 * [in]  timeout: seconds to wait for the reader's answer.
 * [out] pPowerOnData: at least 128 bytes; receives the answer to reset.
 * [out] pDataLen: receives the number of bytes in pPowerOnData.
 * Returns 0; -27 the card did not power on (serial; HID when no slot of the automatic choice
 * answered); -58 the reader refused the power-on (HID); -52 an answer to reset longer than
 * 128 bytes; -11, -100, -20 as above. A HID power-on first re-opens the HID reader. */
MIREQ_API int MIREQ_CALL ICCardPowerOn(int CardType, int timeout, unsigned char* pPowerOnData,
                                       int* pDataLen);

/* Powers off the card in the active slot (5 s wait).
 * Serial: the active slot stays what it was, so a later ICCardSendCommand still addresses it;
 * -24 the reader refused. HID: the active slot is cleared; with no active slot nothing is sent
 * and the result is 0; -58 the reader refused. */
MIREQ_API int MIREQ_CALL ICCardPowerOff(void);

/* Asks the reader about the card in the contact slot (5 s wait).
 * [out] pCardStatus: 1, 2 or 5 from the reader's answer (5: no card); on failure the
 *       negative Result code is written here too.
 * Returns 0; -58 the reader refused (serial selectors 26 and 28); -100, -20 as above. */
MIREQ_API int MIREQ_CALL ICCardGetCardStatus(int* pCardStatus);

/* Sends one APDU unchanged to the card in the active slot (power it on first) and returns the
 * card's answer: response data followed by SW1 SW2, which the caller judges.
 * [in]  CardType: not used.
 * [in]  psApdu, iApduLen: the APDU; at most 249 bytes on a serial port (252 to the contact
 *       slot under selectors 26 and 28) and 505 bytes over HID, else -11 and nothing is sent.
 * [out] psRpdu: at least 512 bytes; receives the answer.
 * [out] piRpduLen: receives the number of bytes in psRpdu.
 * Waits 5 s (serial) or 1 s (HID) for the answer. Returns 0; -26 the reader could not carry
 * the APDU (no card, card not powered); -27 no slot powered yet (HID); -52 an answer longer
 * than 512 bytes; -11, -100, -20 as above. */
MIREQ_API int MIREQ_CALL ICCardSendCommand(int CardType, const unsigned char* psApdu,
                                           int iApduLen, unsigned char* psRpdu,
                                           int* piRpduLen);

/* ---------------------------------------------------------------------------------------
 * PBOC financial card application
 *
 * A transaction on a card powered with ICCardPowerOn: ICCardReadInfo (selects the
 * application, runs GET PROCESSING OPTIONS, reads the records and keeps the card's CDOL1
 * and CDOL2), ICCardGenARQC, the issuer's authorisation, ICCardExecScript, ICCardPowerOff.
 * The logs can be read at any time after power-on. Every card command goes to the slot
 * powered last; on HID without a powered slot the result is -27. CardType is not used by
 * these five exports. timeout is in seconds and applies to every card command.
 * Texts are zero-terminated; a length output counts the characters before the zero.
 * Letter field: one letter, three decimal digits (the value's character count), the value.
 * ------------------------------------------------------------------------------------- */

/* Buffer sizes the exports below rely on. */
#define MIREQ_CARD_INFO_SIZE 10240    /* pInfo, pDetailInfo, pLogInfo */
#define MIREQ_ARQC_SIZE 1024          /* pARQC */
#define MIREQ_SCRIPT_RESULT_SIZE 32   /* pScriptResult */
#define MIREQ_TC_SIZE 512             /* pTC */

/* Reads card data objects named by letters and writes one letter field per letter of
 * pTagList, in its order (letters may repeat):
 *   A PAN (5A), C ID type (9F62), E track 2 (57, the first 'D' shown as '='), I expiry
 *   (5F24), J PAN sequence number (5F34): Hex text;
 *   B cardholder name (5F20): its bytes, zero bytes shown as spaces;
 *   D cardholder ID number (9F61), F track 1 discretionary data (9F1F): the bytes up to the
 *   first zero byte (the count is that of the bytes shown);
 *   G e-cash balance (9F79), H its limit (9F77), K single transaction limit (9F78), L reset
 *   threshold (9F6D), M..T card risk data 9F72, 9F53, 9F54, 9F75, 9F5C, 9F73, 9F58, 9F59
 *   (GET DATA): Hex text;
 *   U the SELECT status word, e.g. "U0049000".
 * A letter the card did not give appears as the letter and "000". Records are read only
 * when A..F, I or J are asked for. On the serial route the read runs at 115200 when the
 * line is at 9600 (and goes back afterwards) and ends with a beep.
 * [in]  pTagList: letters 'A'..'U', at most 63; must not be NULL (-21).
 * [out] pInfo: MIREQ_CARD_INFO_SIZE bytes; must not be NULL (-21). Written also when the
 *       selection (-32, -29) or the records (-33, -37, -51, -52) failed: the fields read until
 *       then, the others as "%c000".
 * [out] pInfoLen: must not be NULL (-21).
 * Returns 0; -11 pTagList too long or with another character (empty text, nothing sent);
 * -1 the serial port did not reopen after a speed change (nothing written); -32 SELECT
 * refused; -29 a required FCI object or the GPO answer's tag 80 missing; -33 GET PROCESSING
 * OPTIONS refused; -37 READ RECORD refused; -51 a record not in template 70 or a length
 * 0xFF; -52 more than 20 records, 255 data objects or a text longer than pInfo holds;
 * -27 (HID) no slot powered; exchange failures (-3, -20, -22, -26). */
MIREQ_API int MIREQ_CALL ICCardReadInfo(int CardType, int timeout, const char* pTagList,
                                        char* pInfo, int* pInfoLen);

/* Asks the card for an ARQC (GENERATE AC) and writes the ISO 8583 field 55 text: elements
 * 9F26, 9F27, 9F10, 9F37, 9F36, 95, 9A, 9C, 9F02, 5F2A, 82, 9F1A, 9F03, 9F33 in this order,
 * each tag, length and value in Hex text, elements without a value left out.
 * Needs an ICCardReadInfo with a record letter on the same powered card (without the card's
 * CDOL1 the default 9F02 06 9F03 06 9F1A 02 95 05 5F2A 02 9A 03 9C 01 9F37 04 9F21 03 9F4E 14
 * is used). The unpredictable number 9F37 is the module's fixed value 12345678.
 * [in]  pTransData: letter fields P amount (9F02, 12 digits), Q other amount (9F03, 12), R
 *       currency (5F2A, 4), S date (9A, YYMMDD), T type (9C, 2), U time (9F21, HHMMSS): Hex
 *       text; V merchant (9F4E): text, of which the first 20 bytes are sent. Values of at
 *       most 255 characters; fields of other letters are skipped. Example:
 *       "P012000000001000Q012000000000000R0040156S006250101T00200U006103000V004SHOP".
 * [out] pARQC: MIREQ_ARQC_SIZE bytes; must not be NULL (-21). Written only on success.
 * [out] pARQCLen: must not be NULL (-21).
 * Returns 0; -39 pTransData NULL; -11 malformed pTransData or a value that is not Hex text;
 * -38 the card's CDOL1 asks for an object pTransData did not give (or gave too short);
 * -52 more than 128 bytes of CDOL data or a text longer than pARQC holds; -40 GENERATE AC
 * refused or its answer too short; -29 the answer has no tag 80; -27 (HID) no slot powered;
 * exchange failures. */
MIREQ_API int MIREQ_CALL ICCardGenARQC(int CardType, int timeout, const char* pTransData,
                                       char* pARQC, int* pARQCLen);

/* Completes an online transaction: EXTERNAL AUTHENTICATE with the issuer authentication data
 * (91), the second GENERATE AC for a TC (the card's CDOL2, or the default 8A 02 9F02 06 9F03 06
 * 9F1A 02 95 05 5F2A 02 9A 03 9C 01 9F37 04 9F21 03; 8A is the authorisation response code
 * from 91), then the issuer script commands (86) of the first script template 72.
 * [in]  pTransData: as for ICCardGenARQC.
 * [in]  pARPC: the issuer's data in Hex text (91 ARPC+ARC, optionally 72 with 9F18 and up to
 *       8 commands 86); on the HID route the text starts at its fourth character.
 * [in]  pTC: not written; MIREQ_TC_SIZE bytes are looked at for its text. May be NULL.
 * [out] pTCLen: when script commands were run, the length of the text in pTC. May be NULL.
 * [out] pScriptResult: MIREQ_SCRIPT_RESULT_SIZE bytes; must not be NULL (-21). "ARPC0100"
 *       when the second GENERATE AC failed, "ARPC0101" when there was no script, else
 *       "DF3105" + "20" (every command answered 90 00) or "1n" (command n failed) + the
 *       script identifier 9F18 in Hex text. Not written for -11, -45, -47, -49, -52.
 * Returns 0; -11 pARPC not Hex text; -45 no 91, or a 91 shorter than the 8-byte ARPC;
 * -47 a template 72 without commands; -52 more than 8 commands or an identifier too long for
 * the result; -49 EXTERNAL AUTHENTICATE answered other than 90 00, 69xx or xx85; -39
 * pTransData NULL; -38, -40 as for ICCardGenARQC (second GENERATE AC); -50 a script command
 * failed; -27 (HID) no slot powered; exchange failures. */
MIREQ_API int MIREQ_CALL ICCardExecScript(int CardType, int timeout, const char* pTransData,
                                          const char* pARPC, const char* pTC, int* pTCLen,
                                          char* pScriptResult);

/* Reads up to logCount records of the card's transaction log (the file named by the last
 * ICCardReadInfo's FCI, else SFI 11) and writes one group of letter fields per record,
 * groups joined by '|': P 9F02, Q 9F03, R 5F2A, S 9A, T 9C, U 9F21, V 9F1A (Hex text),
 * W 9F4E (text, zero bytes as spaces), X 9F36 (five decimal digits), each only when the
 * card's log format holds its tag. Reads stop at the first record the card does not have,
 * and before a record whose group would not fit MIREQ_CARD_INFO_SIZE; record numbers go up
 * to 255. logCount 0 or less reads no record.
 * [out] pDetailInfo: MIREQ_CARD_INFO_SIZE bytes; must not be NULL (-21). [out] pDetailLen:
 *       must not be NULL (-21). Written only on success.
 * Returns 0 (an empty text for a card without records); -32 SELECT refused; -42 the log
 * format (9F4F) missing or malformed; -44 a record whose length does not match the format;
 * -27 (HID) no slot powered; exchange failures. */
MIREQ_API int MIREQ_CALL ICCardGetTransDetail(int CardType, int timeout, int logCount,
                                              char* pDetailInfo, int* pDetailLen);

/* The electronic cash load log: as ICCardGetTransDetail with log format DF4F, file SFI 12,
 * records with a 14-byte prefix that is not shown, and the errors -53 (format) and -55
 * (record length). */
MIREQ_API int MIREQ_CALL ICCardGetLoadLog(int CardType, int timeout, int logCount,
                                          char* pLogInfo, int* pLogLen);

/* ---------------------------------------------------------------------------------------
 * Social-security and resident health cards
 * ------------------------------------------------------------------------------------- */

/* Each read is self-contained: it opens the link of the current route afresh (serial: the port
 * of the last Dev_Connect; HID: the reader found anew), powers the card in the contact slot,
 * selects the application and the file, reads a fixed list of records, then powers the card off
 * and closes the link, whatever happened after the open. Afterwards the link is closed: other
 * operations on a serial port need a new Dev_Connect.
 *
 * [out] pData: the caller's buffer, zero-filled by the caller, cut into 50-byte slots. A slot
 *   holds either the record value as upper-case Hex text (at most 24 value bytes) or the value
 *   bytes as they are (GBK text, at most 49 bytes), always followed by a zero; longer values are
 *   cut to their slot. A slot no record fills keeps what the caller put there. Must not be NULL
 *   (-21).
 * [in] timeout: seconds to wait for the card's answer to reset; on HID also for every command.
 *   Serial ports wait a fixed 5 s for each card command.
 *
 * Returns 0, or the failing step (these codes do not carry their usual meanings here):
 *   -1 the link does not open; -2 power-on failed; -3 the application (health card: the master
 *   file or the WS.SYS.DDF01 directory) could not be selected; -5 EF05, -6 EF06 could not be
 *   selected; -7 a record could not be read. Slots filled before a failure keep their values. */

/* Social-security card, file EF05 (pData: at least 350 bytes). Slots by offset: 0 card
 * identification code (Hex), 50 card type (Hex), 100 standard version (Hex), 150 issuing
 * organisation code (Hex), 200 issue date (Hex), 250 valid-until date (Hex), 300 card number
 * (text). */
MIREQ_API int MIREQ_CALL GetEF05data(char* pData, int timeout);

/* Social-security card, file EF06 (pData: at least 350 bytes). Slots: 0 social-security number
 * (text), 50 name (text), 100 extended name (text; stays empty on cards without it), 150 gender
 * (text), 200 nation (Hex), 250 birth place (Hex), 300 birth date (Hex). */
MIREQ_API int MIREQ_CALL GetEF06data(char* pData, int timeout);

/* Resident health card, file EF05 (pData: at least 1000 bytes). Slots: 0 card type (Hex), 50
 * standard version (Hex), 100 issuing organisation name (text), 150 organisation code
 * (Hex), 200 organisation certificate data (Hex), 700 issue date (Hex), 800 card number (text),
 * 850 security number (Hex), 900 chip number (text), 950 city number (Hex). The slots 250..699
 * and the valid-until slot at 750 are not filled by this read. */
MIREQ_API int MIREQ_CALL Get_Ht_EF05data(char* pData, int timeout);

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

/* IDCardReadInfo: reads the ID card on the reader into *record and writes the holder's head
 * photo as a JPEG file.
 * Route: HID for port numbers 2001 and above, serial (COM n) for 1 to 1000, the ID-reader
 * library for 1001 to 2000.
 * [in,out] record: must not be NULL (-21). record->photoPath (zero-terminated inside its 256
 *   bytes) is the head photo's file name; its folder is made when missing. On success the text
 *   fields are replaced (see the record above), headPhotoBase64 receives the Base64 text of
 *   the head photo file (left empty when the text would not fit its 4096 bytes with a zero
 *   byte), and a fingerprint read replaces the fingerprint field. On failure the record is left
 *   as it was.
 * [in] fingerprint: 0 reads the card; any other value also reads its fingerprint data.
 * [in] timeout: seconds each attempt waits for the reply (0 or less: the link's own wait).
 * [in] selectTimes: attempts. 0 with a non-zero timeout: attempts until timeout x 1000 + 500 ms
 *   (10 s for a negative timeout) have passed; both 0: 12 attempts. A negative selectTimes
 *   counts as 0. Failed attempts are 300 ms apart.
 * Work files "tmp.wlt" and "tmp.bmp" are made in the current folder; "tmp.bmp" is deleted.
 * On library ports (1001 to 2000) the reader is driven through "libsdtapi.so" ("sdtapi.dll")
 * from this module's folder or the system's library search: selectTimes > 0 gives that many
 * attempts, else a non-zero timeout keeps looking until timeout seconds have passed (one
 * attempt when negative), else 12 attempts; the library's port is opened for the read and
 * closed after it.
 * Returns 0; -101 photoPath empty, not terminated inside its field, or its folder cannot be
 * made (nothing written); -1 no HID reader (at the start, or when it cannot be opened again at
 * the end), or the serial port does not open; -19 bad port number; -111 no card within the
 * attempts; -22 a corrupt reply; -58 the module reported a failure; -106 / -107 the photo
 * decoder library or its GetBmp entry is missing; -102 "tmp.wlt" cannot be written; -103 the
 * photo cannot be decoded; -104 "tmp.bmp" cannot be loaded; -3 the head photo file cannot be
 * read back; -10 the card text cannot be converted to GBK. On library ports also: -106 / -107
 * the ID-reader library or one of its entries is missing (the next call tries again); -1 its
 * port does not open or its security module is not ready. */
MIREQ_API int MIREQ_CALL IDCardReadInfo(MireqIdCardRecord* record, int fingerprint, int timeout,
                                        int selectTimes);

/* IDCardReadInfo_TK: reads the ID card as IDCardReadInfo does and, when asked, writes images
 * of the head photo and of both card faces.
 * Route: as IDCardReadInfo. On ID-reader library ports ifCreatPhoto and PhotoType are not used
 * and the read behaves exactly like IDCardReadInfo there.
 * [in,out] record: as IDCardReadInfo, but photoPath names the folder for the images ("" = the
 *   current folder); it is made when missing.
 * [in] fingerprint, timeout, selectTimes: as IDCardReadInfo. On the serial route a read
 *   without fingerprint data clears the record's fingerprint field.
 * [in] ifCreatPhoto: 0 writes no image files and leaves headPhotoBase64 empty; otherwise
 *   head, front and back images are written into the folder.
 * [in] PhotoType: 1 writes head.bmp, front.bmp, back.bmp; any other value head.jpg,
 *   front.jpg, back.jpg. headPhotoBase64 is filled only for PhotoType 0.
 * "tmp.bmp" is deleted at the end, except on the serial route, where it stays.
 * Returns 0; -101, -1, -19, -111, -22, -58, -10 as IDCardReadInfo; -8 / -9 the photo decoder
 * library or its entry is missing; -3 "tmp.wlt", the photo decoding or the head file failed;
 * -10 also "tmp.bmp" cannot be loaded; -4 / -14 front file not opened / not read whole; -5 /
 * -15 the same for the back file. */
MIREQ_API int MIREQ_CALL IDCardReadInfo_TK(MireqIdCardRecord* record, int fingerprint,
                                           int ifCreatPhoto, int PhotoType, int timeout,
                                           int selectTimes);

/* GetIDCardInfo: reads the ID card through the ID-reader library, whatever the port number,
 * and returns its text as "|"-separated items, optionally with images of the head photo and
 * both card faces as Base64 text.
 * Library file: "libHID_sdtapi.so" ("HID_sdtapi.dll") for port numbers 2001 to 2016,
 * "libsdtapi.so" ("sdtapi.dll") otherwise; looked for in this module's folder, then by the
 * system's library search. It is loaded by the first call that needs it and kept.
 * Before the read the serial and HID links are closed (on COM 1 to 16 at 9600 baud with an
 * extension port, the switch to it is sent first); after a card was read the reader beeps once
 * over the serial link (port numbers up to 1000) or the HID link (2000 and above), and the
 * port's link is open again when the call returns.
 * [out] pInfo: at least MIREQ_ID_INFO_SIZE bytes; must not be NULL (-21). Receives, with a
 *   zero byte:
 *     resident card: "N|" name|gender|nation|birth date|address|ID number|issuing authority|
 *       valid from|valid to|gender code|nation code|trailing field| and one more "|";
 *     foreign permanent-resident card: "I|" English name|gender|permit number|nationality
 *       code|Chinese name|valid from|valid to|birth date|card version|authority code|;
 *     then, when ifCreatPhoto is not 0: head|front|back| as Base64 texts of the image files
 *       (a text too long for its buffer, 98000 / 102400 / 102400 bytes, is left empty).
 *   Texts are GBK.
 * [in] timeout: seconds to keep looking for a card; 0 or less: one attempt. Failed attempts
 *   are 300 ms apart.
 * [in] ifCreatPhoto: 0 writes no image files; otherwise head, front and back images are
 *   written into PhotoDir and their Base64 texts appended.
 * [in] PhotoType: 1 BMP files (head.bmp, front.bmp, back.bmp), any other value JPEG (.jpg).
 * [in] PhotoDir: output folder, made when missing; NULL or "" is the current folder.
 * Work files "tmp.wlt" and "tmp.bmp" are made in the current folder when images are asked
 * for; "tmp.bmp" is deleted at the end.
 * Returns 0; -101 the folder cannot be made; -6 / -7 the ID-reader library or one of its
 * entries is missing (the next call tries again); -1 the library's port does not open or its
 * security module is not ready, or the serial or HID link cannot be opened again; -2 no card
 * within the time; -8 / -9 the photo decoder library or its entry is missing; -3 the photo
 * cannot be decoded or the head file read back; -10 "tmp.bmp" cannot be loaded, or the card
 * text cannot be converted to GBK; -4 / -14, -5 / -15 the front / back file cannot be opened /
 * read whole; -52 the text would not fit MIREQ_ID_INFO_SIZE bytes. */
#define MIREQ_ID_INFO_SIZE 307200
MIREQ_API int MIREQ_CALL GetIDCardInfo(char* pInfo, int timeout, int ifCreatPhoto, int PhotoType,
                                       const char* PhotoDir);

/* ---------------------------------------------------------------------------------------
 * Magnetic stripe
 * ------------------------------------------------------------------------------------- */

/* Track texts are GBK/ASCII bytes as the reader delivers or accepts them; start and end
 * sentinels are passed through unchanged. Track buffers are the caller's, zero-filled before
 * the call: tracks 2 and 3 hold 1024 bytes, track 1 holds 256; nothing is written past them.
 * Stripe commands never go to an extension port. On a serial port the link is opened on demand
 * with the port number and baud rate of the last Dev_Connect.
 *
 * Common failures: -19 / -1 the serial port does not open (-19 after Dev_Disconnect); -1 no
 * reader on HID; -3 no answer within the time-out (no card swiped); -22 a corrupt answer;
 * -58 the reader answered a framed command with a failure status. */

/* Waits up to timeout seconds (10 when timeout <= 0) for a swipe and reads tracks 2 and 3.
 * TrackSelect: 2 track 2, 3 track 3, 23 both; any other value resets the head and returns 0.
 * delimiter: not used.
 * Serial: the tracks read are APPENDED to the text already in pTrack2 / pTrack3 and stay
 *   zero-terminated; a two-track answer without the track-3 marker adds nothing and returns 0.
 *   Only the buffers TrackSelect names are used; they must not be NULL (-21).
 * HID: TrackSelect is ignored; each track is copied to the start of its buffer, exactly its
 *   length with no terminator of its own (the zero fill ends it); a track of length 0 leaves
 *   its buffer untouched. Both buffers must not be NULL (-21).
 * Returns 0; -1 (serial) the head reported a failed read; -7 (serial) an answer of more than
 * 511 characters; -52 (serial) the joined text would not fit its 1024-byte buffer; -5 (HID) the
 * track lengths do not add up to the answer. Buffers are written only on success. */
MIREQ_API int MIREQ_CALL MagStripeReadInfo(int TrackSelect, int delimiter, char* pTrack2,
                                           char* pTrack3, int timeout);

/* Serial ports: waits up to timeout seconds for a swipe and copies tracks 1, 2 and 3 to the
 * starts of their buffers (exactly each track's length, no terminator added). None may be
 * NULL (-21). Returns 0, -58, -5 when the answer is shorter than its track lengths say.
 * HID ports: does nothing and returns 0; the buffers are left as they are. */
MIREQ_API int MIREQ_CALL MagStripeReadInfo_T(char* pTrack1, char* pTrack2, char* pTrack3,
                                             int timeout);

/* Waits up to timeout seconds for a swipe and writes tracks 2 and 3 (zero-terminated texts;
 * NULL counts as empty). delimiter: not used.
 * Serial: TrackSelect 2, 3 or 23 chooses what is written (23: every non-empty track); any other
 *   value only resets the head and returns 0.
 * HID: TrackSelect is ignored; every non-empty track is written.
 * Returns 0; -11 both texts empty; -200 (serial) the track(s) TrackSelect names are empty;
 * -201 the data would not fit the command (serial: more than 1019 characters in all; HID: a
 * track over 255 characters, or both together over 502), refused before anything is sent;
 * -203 (serial) the head did not confirm the write; -58 (HID) the reader refused it. */
MIREQ_API int MIREQ_CALL MagStripeWriteInfo(int TrackSelect, int delimiter, char* pTrack2,
                                            char* pTrack3, int timeout);

/* The read cycle, held by the reader: Mag_StartReadCard arms it, Mag_GetStatus is polled until
 * it reports 1, Mag_GetMagData fetches the tracks, Mag_StopReadMag disarms. None of them keeps
 * state in the module or enforces the order. Windows names: _Mag_StartReadCard@0,
 * _Mag_GetStatus@4, _Mag_GetMagData@24, _Mag_StopReadMag@0. Each waits 2 s for the reader
 * (Mag_GetMagData on HID: 5 s); on HID a command that gets no answer is cancelled. */

/* Arms the reader. Returns 0 or -58. */
MIREQ_API int MIREQ_CALL Mag_StartReadCard(void);

/* [in,out] status: set to 1 once a card has been swiped, 0 while none has; left as it was when
 * the reader answers with any other status (the cycle is not armed). Must not be NULL (-21).
 * Returns 0 whatever the reader's status. */
MIREQ_API int MIREQ_CALL Mag_GetStatus(int* status);

/* Copies tracks 1, 2, 3 to the starts of their buffers (256, 1024, 1024 bytes; exactly each
 * track's length, no terminator added) and their lengths to the three integers. No argument
 * may be NULL (-21). Returns 0; -58 no swiped card to fetch; -5 the lengths do not add up. */
MIREQ_API int MIREQ_CALL Mag_GetMagData(char* pTrack1, char* pTrack2, char* pTrack3,
                                        int* pTrack1Len, int* pTrack2Len, int* pTrack3Len);

/* Disarms the reader. Returns 0 or -58. */
MIREQ_API int MIREQ_CALL Mag_StopReadMag(void);

/* ---------------------------------------------------------------------------------------
 * ETC and M1 cards
 *
 * The M1 exports (Mifare Classic) each send one command to the reader, which runs the card
 * protocol: request a card, authenticate its sector, then read, write or use value blocks.
 * Over a serial port they need the port opened by Dev_Connect (-20 otherwise). Common
 * failures: -26 the reader or the card refused the operation (no card, wrong key, sector not
 * authenticated, not a value block); -3 no answer in time; -22 corrupt answer; -1 no HID
 * reader; -21 a required pointer is NULL. Outputs are written only on success.
 * ------------------------------------------------------------------------------------- */

/* Reads the number of the ETC card in the active slot (power the slot on first; without an
 * active contact slot the contactless field is used). The serial port is opened on demand.
 * [out] cardNum: at least 21 bytes; receives 20 upper-case hexadecimal characters and a zero.
 * [in]  timeout: seconds to wait for each of the reader's two answers.
 * Returns 0; -58 the reader refused a command (serial); -26 the same over HID. */
MIREQ_API int MIREQ_CALL ETC_ReadCardNum(char* cardNum, int timeout);

/* Looks for a card in the field and selects it.
 * [in]  timeout: milliseconds the reader looks for a card (sent as 16 bits); the module waits
 *       at least 300 ms beyond the reader's own time.
 * [out] cardType: the card's type byte (0x08 for a 1K card).
 * [out] uid: at least 21 bytes; receives the UID as upper-case hexadecimal and a zero.
 * [out] uidLen: the UID's length in bytes (4, 7 or 10).
 * Returns 0; -6 the answer carried no card type; -7 a UID longer than 10 bytes. */
MIREQ_API int MIREQ_CALL M1Card_Request(int timeout, unsigned char* cardType, char* uid,
                                        unsigned char* uidLen);
/* As M1Card_Request, for readers that want the wait in whole seconds: the wait is the
 * time-out rounded up to seconds (at least 1 s). */
MIREQ_API int MIREQ_CALL M1Card_Request_QL(int timeout, unsigned char* cardType, char* uid,
                                           unsigned char* uidLen);

/* Authenticates a sector with a key.
 * [in] first: key type, 0x60 key A or 0x61 key B.
 * [in] second: the sector number (0 to 15 on a 1K card).
 * [in] key: 6 bytes.
 * Both bytes go to the reader unchanged. */
MIREQ_API int MIREQ_CALL M1Card_Authentication(unsigned char first, unsigned char second,
                                               const unsigned char* key);

/* Reads a block of the authenticated sector.
 * [out] data: at least 16 bytes. [out] dataLen: the number of bytes read (16).
 * Returns -7 when the reader answers with more than 16 bytes. */
MIREQ_API int MIREQ_CALL M1Card_ReadBlock(unsigned char block, unsigned char* data,
                                          unsigned char* dataLen);
/* Writes 16 bytes to a block of the authenticated sector. */
MIREQ_API int MIREQ_CALL M1Card_WriteBlock(unsigned char block, const unsigned char* data);

/* Formats a block as a value block holding value. */
MIREQ_API int MIREQ_CALL M1Card_initVal(unsigned char block, int value);
/* Reads the value of a value block into *value (a signed value, not a Result code).
 * Returns -6 when the answer is shorter than 4 bytes. */
MIREQ_API int MIREQ_CALL M1Card_ReadVal(unsigned char block, int* value);
/* Loads the block's value plus value into the card's transfer buffer (M1Card_Transfer
 * stores it). */
MIREQ_API int MIREQ_CALL M1Card_IncreaseVal(unsigned char block, int value);
/* Loads the block's value minus value into the transfer buffer. */
MIREQ_API int MIREQ_CALL M1Card_DecreaseVal(unsigned char block, int value);
/* Loads the block's value unchanged into the transfer buffer. */
MIREQ_API int MIREQ_CALL M1Card_Restore(unsigned char block);
/* Writes the transfer buffer to a value block. */
MIREQ_API int MIREQ_CALL M1Card_Transfer(unsigned char block);

#ifdef __cplusplus
}
#endif

#endif /* MIREQ_GETCARDINFO_H */
