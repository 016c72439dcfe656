' The control as the installer registered it: created by its ProgID, its version asked.
' Exit status 0 when both work, 1 otherwise.
On Error Resume Next
' WScript.CreateObject: see control_test.vbs.
Dim c : Set c = WScript.CreateObject("Mireq_GETCARDINFO.Mireq_GetCardInfoCtrl.1")
If Err.Number <> 0 Then WScript.Quit 1
If c.c_GetDllVersion() = 0 And c.Dll_Version = "V1.0.1 Build 171227" And Err.Number = 0 Then
  WScript.Quit 0
End If
WScript.Quit 1
