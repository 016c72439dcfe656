// What every COM object of the server shares: its reference count and its creation for
// DllGetClassObject's class factories.
#pragma once

#include <windows.h>

#include <atomic>
#include <new>

namespace mireq::com {

// The reference count of an object made by CreateObject: one reference from creation, the
// object deleted when the last one is released.
class References {
 public:
  ULONG Add() { return ++count_; }
  template <typename Object>
  ULONG Release(Object* object) {
    const ULONG left = --count_;
    if (left == 0) delete object;
    return left;
  }

 private:
  std::atomic<ULONG> count_{1};
};

// Makes an Object (no aggregation) and hands out its interface iid; the object lives as long
// as that interface is referenced.
template <typename Object>
HRESULT CreateObject(IUnknown* outer, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  auto* created = new (std::nothrow) Object();
  if (created == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = created->QueryInterface(iid, object);
  created->Release();
  return hr;
}

}  // namespace mireq::com
