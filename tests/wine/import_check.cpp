// Every export of the public header, referred to the way an integrator's program does, through
// the import library: on x86 this checks at link time that each stdcall symbol the header
// implies (_Dev_Connect@12, _Dev_SetBaud@4) is bound to the name the DLL exports, and under
// Wine (x64) that the loader resolves every one of them.
#include <cstdio>

#include "Mireq_GetCardInfo.h"

// None of the functions is called, so the program needs no reader and no connection. Taking an
// address is enough to make the linker look for the symbol, and a name the import library lacks
// stops the link before there is a program to run.
int main() {
  // The signatures differ, so each address is cast to one plain pointer type that a single array
  // can hold. The list is kept by hand: a function added to the header is checked here only once
  // it has its own line.
  const void* const functions[] = {
      reinterpret_cast<const void*>(&GetDllVersion),
      reinterpret_cast<const void*>(&Dev_Connect),
      reinterpret_cast<const void*>(&Dev_Disconnect),
      reinterpret_cast<const void*>(&ModifiedCommandselect),
      reinterpret_cast<const void*>(&Dev_SetBaud),
      reinterpret_cast<const void*>(&Dev_GetFirmVer),
      reinterpret_cast<const void*>(&ICCard_Beep),
      reinterpret_cast<const void*>(&GetFwVersion),
      reinterpret_cast<const void*>(&ICCardPowerOn),
      reinterpret_cast<const void*>(&ICCardPowerOff),
      reinterpret_cast<const void*>(&ICCardGetCardStatus),
      reinterpret_cast<const void*>(&ICCardSendCommand),
      reinterpret_cast<const void*>(&ICCardReadInfo),
      reinterpret_cast<const void*>(&ICCardGenARQC),
      reinterpret_cast<const void*>(&ICCardExecScript),
      reinterpret_cast<const void*>(&ICCardGetTransDetail),
      reinterpret_cast<const void*>(&ICCardGetLoadLog),
      reinterpret_cast<const void*>(&GetEF05data),
      reinterpret_cast<const void*>(&GetEF06data),
      reinterpret_cast<const void*>(&Get_Ht_EF05data),
      reinterpret_cast<const void*>(&Mireq_UsePcscReader),
      reinterpret_cast<const void*>(&IDCardReadSam),
      reinterpret_cast<const void*>(&IDCardReadSerialNum),
      reinterpret_cast<const void*>(&IDCardReadInfo),
      reinterpret_cast<const void*>(&IDCardReadInfo_TK),
      reinterpret_cast<const void*>(&MagStripeReadInfo),
      reinterpret_cast<const void*>(&MagStripeReadInfo_T),
      reinterpret_cast<const void*>(&MagStripeWriteInfo),
      reinterpret_cast<const void*>(&Mag_StartReadCard),
      reinterpret_cast<const void*>(&Mag_GetStatus),
      reinterpret_cast<const void*>(&Mag_GetMagData),
      reinterpret_cast<const void*>(&Mag_StopReadMag),
      reinterpret_cast<const void*>(&ETC_ReadCardNum),
      reinterpret_cast<const void*>(&M1Card_Request),
      reinterpret_cast<const void*>(&M1Card_Request_QL),
      reinterpret_cast<const void*>(&M1Card_Authentication),
      reinterpret_cast<const void*>(&M1Card_ReadBlock),
      reinterpret_cast<const void*>(&M1Card_WriteBlock),
      reinterpret_cast<const void*>(&M1Card_initVal),
      reinterpret_cast<const void*>(&M1Card_ReadVal),
      reinterpret_cast<const void*>(&M1Card_IncreaseVal),
      reinterpret_cast<const void*>(&M1Card_DecreaseVal),
      reinterpret_cast<const void*>(&M1Card_Restore),
      reinterpret_cast<const void*>(&M1Card_Transfer),
  };
  int bound = 0;
  // Each comparison adds 1 or 0, so with 44 entries and one null address the sum is 43.
  for (const void* f : functions) bound += f != nullptr;
  // The total comes from the array's size, 352 / 8 = 44 with the 8-byte pointers of x64, so it
  // follows the list without a separate constant to update.
  std::printf("%d of %d exports bound through the import library\n", bound,
              static_cast<int>(sizeof functions / sizeof functions[0]));
  // Exit status 0 needs every entry bound; a single null gives 1, which lets a calling script
  // judge the run without reading the printed line.
  return bound == static_cast<int>(sizeof functions / sizeof functions[0]) ? 0 : 1;
}
