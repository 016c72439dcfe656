// Connection exports: thin entries that route by port number.
#include "Mireq_GetCardInfo.h"
#include "link/connection.h"
#include "link/hid_connection.h"
#include "link/library_connection.h"
#include "link/reader_context.h"

namespace {

using mireq::link::Operation;
using mireq::link::Route;

}  // namespace

extern "C" MIREQ_API int MIREQ_CALL Dev_Connect(int Port, char Extport, int Baud) {
  switch (mireq::link::RouteFor(Port, Operation::kConnection)) {
    case Route::kSerial:
      return mireq::link::ConnectSerial(Port, Extport, Baud);
    case Route::kHid:
      return mireq::link::ConnectHid(Port, Extport, Baud);
    case Route::kLibrary:
      break;
  }
  return mireq::link::ConnectLibrary(Port, Extport, Baud);
}

extern "C" MIREQ_API int MIREQ_CALL Dev_Disconnect() {
  switch (mireq::link::CurrentRoute(Operation::kConnection)) {
    case Route::kSerial:
      return mireq::link::DisconnectSerial();
    case Route::kHid:
      return mireq::link::DisconnectHid();
    case Route::kLibrary:
      break;
  }
  return mireq::link::DisconnectLibrary();
}

extern "C" MIREQ_API int MIREQ_CALL ModifiedCommandselect(int Select) {
  mireq::link::SetCommandSet(Select);
  return MIREQ_OK;
}
