' The control from a script host: created by its ProgID, methods against the reader simulator,
' properties read back, and the type library's extra names failing as missing members.
' Arguments: COM port of the reader with the IC, M1 and stripe cards, COM port of the reader
' with the resident ID card, and optionally a share ("\\server\share") for a photo path.
' Exit status: the number of failed checks; the last line is "[ DONE ]" unless the script
' stopped on an error.
Option Explicit
Dim failures : failures = 0

Sub Check(ok, what)
  If ok Then
    WScript.Echo "[  OK  ] " & what
  Else
    WScript.Echo "[ FAIL ] " & what
    failures = failures + 1
  End If
End Sub

Dim port : port = CInt(WScript.Arguments(0))
Dim idPort : idPort = CInt(WScript.Arguments(1))
' The script host's CreateObject: Wine's script engine refuses an object that takes a site
' (IObjectWithSite, for the control's site lock) when its host offers no services.
Dim c : Set c = WScript.CreateObject("Mireq_GETCARDINFO.Mireq_GetCardInfoCtrl.1")

Check c.Dll_Version = "V1.0.1 Build 171227", "Dll_Version starts as the module's version"
Check c.c_GetDllVersion() = 0, "c_GetDllVersion"
Check c.aaa("anything") = "", "aaa returns an empty text"
Check c.c_Mireq_UsePcscReader("lid=A") = -11, "c_Mireq_UsePcscReader refuses a text that is no setting"
Check c.c_Mireq_GetLastErrorText() = _
      "MIREQ_PCSC: unknown slot ""lid"" (contact, contactless, second-contact)", _
      "c_Mireq_GetLastErrorText says why"
Check c.c_Mireq_UsePcscReader("") = 0, "c_Mireq_UsePcscReader("""") keeps the reader's protocol"
Check c.c_Mireq_GetLastErrorText() = "", "a call that succeeds leaves no last error text"

c.pTrack1 = "written by the host"
Check c.pTrack1 = "written by the host", "a property keeps what the host writes"

Check c.c_Dev_Connect(port, 48, 9600) = 0, "c_Dev_Connect over COM" & port & " with probing"
Check c.c_ICCardPowerOn(0, 2, "", 0) = 0, "c_ICCardPowerOn"
Check Len(c.pPowerOnData) = 2 * c.pPowerDataLen And c.pPowerDataLen > 0, _
      "pPowerOnData is the Hex text of pPowerDataLen bytes"
Check c.c_ICCardSendCommand(0, "00A4040008A000000333010101", 26, "", 0) = 0, "c_ICCardSendCommand"
Check Right(c.psRpdu, 4) = "9000", "psRpdu ends with status 9000"
Check c.c_ICCardSendCommand(0, "00A40G", 6, "", 0) = -11, "an APDU that is not hex is refused"
Check c.c_ICCardPowerOff() = 0, "c_ICCardPowerOff"
Check c.c_MagStripeReadInfo(23, 0, "", "", 5) = 0, "c_MagStripeReadInfo"
Check c.pTrack2 = "6222020012345678=25121010000012345", "pTrack2"
Check c.c_M1Card_Request(300) = 0 And c.CardUID = "DEADBEEF", "c_M1Card_Request and CardUID"
Check c.c_Dev_Disconnect() = 0, "c_Dev_Disconnect"

Check c.c_Dev_Connect(idPort, 48, 9600) = 0, "c_Dev_Connect over COM" & idPort
Check c.c_IDCardReadSerialNum() = 0, "c_IDCardReadSerialNum"
Check Len(c.ID_SerialNum) = c.ID_SerialNum_Len And c.ID_SerialNum_Len > 0, _
      "ID_SerialNum and ID_SerialNum_Len"
Dim fso : Set fso = CreateObject("Scripting.FileSystemObject")
Dim photo, photos
photos = Array("C:\paths\vbs\a\head.jpg", "C:/paths/vbs/b/head.jpg", "vbs\c\head.jpg")
If WScript.Arguments.Count > 2 Then
  ReDim Preserve photos(3)
  photos(3) = WScript.Arguments(2) & "\vbs\d\head.jpg"
End If
For Each photo In photos
  Check c.c_IDCardReadInfo(photo, 2, 3) = 0 And fso.FileExists(photo), _
        "c_IDCardReadInfo writes " & photo & ", making its folders"
Next
Check c.c_Dev_Disconnect() = 0, "c_Dev_Disconnect"

Dim value
On Error Resume Next
Err.Clear
value = c.ffff
Check Err.Number <> 0, "ffff is not a member of the control"
Err.Clear
value = c.Get_Ht_EF05data(3)
Check Err.Number <> 0, "Get_Ht_EF05data is not a member of the control"
Err.Clear
value = c.name
Check Err.Number <> 0, "name is the type library's word for IDname, not a member"
On Error GoTo 0

WScript.Echo "[ DONE ]"
WScript.Quit failures
