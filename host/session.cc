/*
 * Takes hold of a scanner and lets go of it again. Open goes from class factory to scanner object,
 * optional interfaces, session and lock, and stops at the first required step that fails. The
 * destructor undoes as much as was reached, going by locked_, handle_ and the interface pointers,
 * so a failed Open needs no cleanup by its caller.
 */
#include "session.h"

#include "interrupt.h"
#include "report.h"
#include "sentences.h"
#include "wide_text.h"

#include "scanlink/results.h"

#include <string>

namespace {

// A scanner another program holds is said at once, as scanimage says a
// device is busy, instead of waiting silently for it.
constexpr uint32_t kLockWaitMs = 0;

// Null when the object does not offer the interface. Otherwise the pointer holds a reference,
// which the destructor releases.
template <class I>
I* Query(IScanner* scanner, REFIID iid) {
  void* out = nullptr;
  return SUCCEEDED(scanner->QueryInterface(iid, &out)) ? static_cast<I*>(out) : nullptr;
}

}  // namespace

Session::~Session() {
  // The reverse of Open: unlocking and closing both need the handle and the scanner object, so the
  // object is released last.
  if (locked_) Do("UnlockScanner", [&](uint32_t h, uint32_t* e) { return scanner_->UnlockScanner(h, e); });
  if (handle_ != 0) Do("CloseScannerSession", [&](uint32_t h, uint32_t* e) { return scanner_->CloseScannerSession(h, e); });
  for (IUnknown* i : {static_cast<IUnknown*>(compression_), static_cast<IUnknown*>(adf_), static_cast<IUnknown*>(xpa_)})
    if (i != nullptr) i->Release();
  if (scanner_ != nullptr) scanner_->Release();
}

bool Session::Open(Module& module) {
  IClassFactory* factory = nullptr;
  HRESULT made = module.get_class_object(CLSID_scanner, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  // The leading :: is needed because the member Report hides the free function of that name.
  if (::Report(trace_, "DllGetClassObject", made)) {
    made = factory->CreateInstance(nullptr, IID_IScanner, reinterpret_cast<void**>(&scanner_));
    factory->Release();
    ::Report(trace_, "CreateInstance", made);
  }
  // `made` holds the result of the last call that ran, so one check covers both the factory and
  // the object.
  if (FAILED(made)) {
    Say("libscanlink.so cannot make its scanner object (" + Reason(made, TERR_NONE) + ")");
    return false;
  }
  // The scanner object has started the component's broker, whose interrupt
  // handler would end a scan with status 0: ours again.
  CatchInterrupts();
  compression_ = Query<ICompression>(scanner_, IID_ICompression);
  adf_ = Query<IADF2>(scanner_, IID_IADF2);
  xpa_ = Query<IXPA>(scanner_, IID_IXPA);
  std::u16string name = Widen(device_.name);
  CallResult r;
  r.result = scanner_->OpenScannerSession(name.data(), device_.io_type, &handle_, &r.error);
  Report("OpenScannerSession", r);
  if (!r.ok()) {
    // Keeps the destructor from closing a session that did not open, whatever the call left in the
    // handle.
    handle_ = 0;
    Say("cannot open a session on " + device_.description + " (" + Reason(r.result, r.error) + ")");
    return false;
  }
  r = Do("LockScanner", [&](uint32_t h, uint32_t* e) { return scanner_->LockScanner(h, kLockTypeProcess, kLockWaitMs, e); });
  // When the lock fails the session is still open; the destructor then closes it without
  // unlocking.
  locked_ = r.ok();
  if (locked_) return true;
  if (r.error == TERR_SCANNER_LOCK_FAILED) {
    Say(device_.description + " is in use by another program");
  } else {
    // A network scanner's bootstrap answers a name it cannot resolve so.
    const bool no_host = device_.io_type == kDevIOTypeNetwork && r.result == E_FAIL && r.error == TERR_INVALID_PARAMETER;
    Say("cannot reach " + device_.description + " at " + device_.host + " (" +
        (no_host ? std::string("no such host") : Reason(r.result, r.error)) + ")");
  }
  return false;
}

CallResult Session::Read(uint8_t* buffer, uint32_t size, uint32_t* got) {
  CallResult r;
  r.result = scanner_->ReadScanEx(handle_, buffer, size, got, &r.error);
  if (!r.ok() || r.error != TERR_NONE) Report("ReadScanEx", r);
  return r;
}

void Session::Report(const char* name, const CallResult& r) const { ::Report(trace_, name, r.result, r.error); }
