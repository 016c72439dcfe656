// Connection exports: thin entries that route by port number.
#include "Mireq_GetCardInfo.h"
#include "core/call_turn.h"
#include "session/card_route.h"
#include "session/hid_connection.h"
#include "session/library_connection.h"
#include "session/serial_connection.h"

namespace {

using mireq::Route;
using mireq::session::Operation;

}  // namespace

extern "C" MIREQ_API int MIREQ_CALL Dev_Connect(int Port, char Extport, int Baud) {
  const mireq::ExportCall turn;
  switch (mireq::session::RouteFor(Port, Operation::kConnection)) {
    case Route::kSerial:
      return mireq::session::ConnectSerial(Port, Extport, Baud);
    case Route::kHid:
      return mireq::session::ConnectHid(Port, Extport, Baud);
    case Route::kLibrary:
    case Route::kPcsc:  // never for connecting
      break;
  }
  return mireq::session::ConnectLibrary(Port, Extport, Baud);
}

extern "C" MIREQ_API int MIREQ_CALL Dev_Disconnect() {
  const mireq::ExportCall turn;
  switch (mireq::session::ChooseCardRoute(Operation::kConnection).route) {
    case Route::kSerial:
      return mireq::session::DisconnectSerial();
    case Route::kHid:
      return mireq::session::DisconnectHid();
    case Route::kLibrary:
    case Route::kPcsc:
      break;
  }
  return mireq::session::DisconnectLibrary();
}

extern "C" MIREQ_API int MIREQ_CALL ModifiedCommandselect(int Select) {
  const mireq::ExportCall turn;
  mireq::session::SetCommandSet(Select);
  return MIREQ_OK;
}
