// CMireq_GetCardInfoCtrl: the automation control's core without COM. It keeps no reader state
// of its own: each method calls the module's operation (the Reader context is shared with the
// exports) and stores what the operation returns in properties, which the host reads
// afterwards. Raw bytes become Hex text. A method that fails changes no property, except
// c_GetIdCardInfo, which empties its ID properties before it reads.
//
// Hosts reach the control through the dispatch table (host/control/dispatch_table.h); the
// Windows COM objects and the local web bridge both wrap that table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Mireq_GetCardInfo.h"
#include "host/control/summary_text.h"

namespace mireq::control {

// Every property of the control, named as the host sees it. Texts are GBK. The ID properties
// come from the base, which GetIDCardInfo's summary fills as one.
struct ControlProperties : SummaryIdFields {
  std::string pPowerOnData;
  std::int32_t pPowerDataLen = 0;
  std::int16_t pCardStatus = 0;
  std::string psRpdu;
  std::int32_t piRpduLen = 0;
  std::string IC_CardInfo;
  std::int32_t IC_CardInfoLen = 0;
  std::string pARQC;
  std::int32_t pARQCLen = 0;
  std::string pARPC;
  std::string pTC;
  std::int32_t pTCLen = 0;
  std::string pScriptResult;
  std::string pDetailInfo;
  std::int32_t pDetailLen = 0;
  std::string pLogInfo;
  std::int32_t pLogLen = 0;
  std::string pTrack2;
  std::string pTrack3;
  std::string pTrack1;
  std::string ETC_CardNum;
  std::string psVer;
  std::string Dll_Version = MIREQ_DLL_VERSION_TEXT;
  std::uint8_t CardType = 0;
  std::string CardUID;
  std::int32_t UID_Len = 0;
  std::string HtCard_ChipNum;
  std::string HtCard_CityNum;
  std::string HtCard_Indate;
  std::string HtCard_Num;
  std::string HtCard_Org_Code;
  std::string HtCard_Org_GER;
  std::string HtCard_Org_Name;
  std::string HtCard_SafeNum;
  std::string HtCard_Standard_Ver;
  std::string HtCard_Start_Date;
  std::string HtCard_Type;
  std::string SSC_Birth_Addr;
  std::string SSC_Birth_Date;
  std::string SSC_Extend_Name;
  std::string SSC_Gender;
  std::string SSC_Name;
  std::string SSC_Nation;
  std::string SSC_Social_Security_Num;
  std::string SSC_Card_IdCode;
  std::string SSC_Card_Indate;
  std::string SSC_Card_Num;
  std::string SSC_Card_Org_Code;
  std::string SSC_Card_Standard_Ver;
  std::string SSC_Card_Start_Date;
  std::string SSC_Card_Type;
  std::string IDCardInfo;
  std::string headPhotoBase64;
  std::int32_t ID_SerialNum_Len = 0;
  std::string ID_SerialNum;

  friend bool operator==(const ControlProperties&, const ControlProperties&) = default;
};

// The two ID card reads that go through the outside ID-reader library, whatever the port
// number. Tests put fakes here.
struct IdLibraryCalls {
  // The library route of IDCardReadInfo.
  std::function<int(MireqIdCardRecord* record, int fingerprint, int timeout, int selectTimes)>
      read_record;
  // GetIDCardInfo: the summary text into text (kSummaryBufferSize bytes).
  std::function<int(char* text, int timeout, int ifCreatPhoto, int PhotoType, const char* PhotoDir)>
      get_summary;
};

// The module's own library reads.
IdLibraryCalls ModuleIdLibraryCalls();

class CMireq_GetCardInfoCtrl {
 public:
  // Sizes of the buffers the methods hand to the operations.
  static constexpr std::size_t kReplySize = 1024;   // answer to reset, APDU answer, ARQC
  static constexpr std::size_t kInfoSize = 10240;   // card information, logs
  static constexpr std::size_t kTrackSize = 1024;   // each stripe track
  static constexpr std::size_t kVersionSize = 256;  // module version, ID card serial number
  static constexpr std::size_t kUidSize = 64;       // M1 UID as Hex text
  // The summary text with the head, front and back images as Base64 text (98000 + 102400 +
  // 102400 bytes at most) and the summary items before them.
  static constexpr std::size_t kSummaryBufferSize = MIREQ_ID_INFO_SIZE;

  CMireq_GetCardInfoCtrl();
  explicit CMireq_GetCardInfoCtrl(IdLibraryCalls id_library);

  const ControlProperties& properties() const { return properties_; }
  // For the dispatch table's property put, which also marks the control modified.
  ControlProperties& mutable_properties() { return properties_; }

  // The platform's modified flag: set by every host write of a property.
  bool modified() const { return modified_; }
  void set_modified(bool modified) { modified_ = modified; }

  // What AboutBox shows; by default the platform's message box with the about text.
  void set_about_box(std::function<void()> show) { about_box_ = std::move(show); }

  // Methods, as the host calls them. Results are the operations' Result codes.
  void AboutBox();
  int c_Dev_Connect(std::int32_t Port, std::int8_t Extport, std::int32_t Baud);
  int c_Dev_Disconnect();
  int c_ICCardPowerOn(std::int32_t CardType, std::int32_t timeout);
  int c_ICCardPowerOff();
  int c_ICCardGetCardStatus();
  // iApduLen is the length of psApdu in characters; anything else, an odd length or a
  // character that is not hexadecimal gives -11 and nothing is sent.
  int c_ICCardSendCommand(std::int32_t CardType, const std::string& psApdu, std::int32_t iApduLen);
  int c_ICCardReadInfo(std::int32_t CardType, std::int32_t timeout, const std::string& pTagList);
  int c_ICCardGenARQC(std::int32_t CardType, std::int32_t timeout, const std::string& pTransData);
  int c_ICCardExecScript(std::int32_t CardType, std::int32_t timeout, const std::string& pTransData,
                         const std::string& pARPC);
  int c_ICCardGetTransDetail(std::int32_t CardType, std::int32_t timeout, std::int32_t logCount);
  int c_ICCardGetLoadLog(std::int32_t CardType, std::int32_t timeout, std::int32_t logCount);
  int c_IDCardReadInfo(const std::string& photoPath, std::int32_t timeout,
                       std::int32_t selectTimes);
  int c_MagStripeReadInfo(std::int32_t TrackSelect, std::int32_t delimiter, std::int32_t timeout);
  int c_MagStripeReadInfo_T(std::int32_t timeout);
  int c_MagStripeWriteInfo(std::int32_t TrackSelect, std::int32_t delimiter,
                           const std::string& pTrack2, const std::string& pTrack3,
                           std::int32_t timeout);
  int c_ETC_ReadCardNum(std::int32_t timeout);
  int c_GetFwVersion(std::int32_t iPort, std::int32_t iBaud, const std::string& psModuleName,
                     const std::string& psVer);
  int c_ModifiedCommandselect(std::int32_t Select);
  // The member "aaa": takes a text, returns an empty one.
  std::string EmptyText(const std::string& ignored);
  int c_GetDllVersion();
  int c_M1Card_Request(std::int32_t timeout);
  int c_GetEF05data(std::int32_t timeout);
  int c_GetEF06data(std::int32_t timeout);
  int c_Get_Ht_EF05data(std::int32_t timeout);
  int c_GetIdCardInfo(std::int32_t timeout, std::int32_t ifCreatPhoto, std::int32_t PhotoType,
                      const std::string& PhotoDir);
  int c_ICCard_Beep(std::int8_t durationTime, std::int8_t intervalTime, std::int8_t times);
  int c_IDCardReadSerialNum();
  // This module's own extension: why the last call failed below the reader's protocol (the
  // device and the system's reason; empty when it does not say), GBK.
  std::string c_Mireq_GetLastErrorText();
  // This module's own extension: the standard (PC/SC) readers the IC card methods use, in the
  // export's setting syntax ("" goes back to the reader's protocol).
  int c_Mireq_UsePcscReader(const std::string& setting);

 private:
  void SetIdPropertiesFromRecord(const MireqIdCardRecord& record);

  ControlProperties properties_;
  bool modified_ = false;
  IdLibraryCalls id_library_;
  std::function<void()> about_box_;
};

}  // namespace mireq::control
