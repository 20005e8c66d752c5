// The scanner's four interfaces as proxies: typed handles on an object
// reference, one stub per IDL operation. A stub sends the in and inout
// arguments straight from the caller's objects and reads the reply straight
// into them; every failure is a system exception in `env`, and a stub whose
// call failed returns SCAN_CALL_FAILED rather than whatever the reply began
// to write. A non-system exception (a user exception) becomes Unknown.
//
// Device hands out the others: QueryInterface with "IDL:Scan2:1.0" (or
// "IDL:Scan:1.0", "IDL:Scan2Ex:1.0") reads the reference directly into the
// proxy given as `objref`, nil when the device does not offer it.
#pragma once
#include "cindral/object.h"
#include "cindral/vek_env.h"
#include "cindral/vek_sequence.h"
#include "scan/constants.h"
#include "scan/records.h"

#include <cstdint>

// The static data every interface has: its repository id, its object
// reference type (named ""), its representation and factory.
template <class Self>
class _VEK_Proxy : public virtual _VEK_Object {
  using Static = _VEK_Static<Self>;

 public:
  static const _Cindral_String& _repository_id() {
    static const _Cindral_String id(Self::kRepositoryId);
    return id;
  }
  static const _Cindral_TypeRef& _type() {
    static _Cindral_IDL_ObjrefType type(_repository_id(), _Cindral_String(), 0);
    static const _Cindral_TypeRef ref(&type);
    return ref;
  }
  static const _Cindral_Representation& _representation() { return Static::representation(); }
  // A new nil proxy in a holder that owns it.
  static _Cindral_ValueHolder _factory(const _Cindral_Representation& r) { return Static::factory(r); }

  const _Cindral_Representation& representation() const override { return _representation(); }
  void* narrow(const _Cindral_Representation& asked) override {
    if (void* self = narrow_to(static_cast<Self*>(this), _representation(), asked)) return self;
    return _VEK_Object::narrow(asked);
  }
  // A new proxy on the same record.
  _Cindral_ValueHolder clone() const override { return cindral_new_value<Self>(static_cast<const Self&>(*this)); }

 protected:
  _VEK_Proxy() = default;
  // Copies share the record; assignment goes through _VEK_Object's.
  _VEK_Proxy(const _VEK_Proxy&) = default;
  _VEK_Proxy& operator=(const _VEK_Proxy&) = default;

  // The `Self` on obj's record when obj supports the interface: without a
  // message when obj already is one, else after asking with "_is_a". Nil
  // when not supported or when the question failed (then `env` says why).
  static Self narrow_object(_Cindral_Object& obj, _VEK_Environment& env);
  // Shares obj's record.
  void refer_to(const _Cindral_Object& obj) { _Cindral_Object::operator=(obj); }
};

class Device : public _VEK_Proxy<Device> {
 public:
  static constexpr const char* kRepositoryId = "IDL:Device:1.0";

  Device() = default;
  // Shares the reference's record; the interface is not checked.
  explicit Device(const _Cindral_Object& obj) { refer_to(obj); }
  static Device _narrow(_Cindral_Object& obj, _VEK_Environment& env) { return narrow_object(obj, env); }

  virtual void QueryInterface(const _Cindral_String& rep_id, _VEK_Object& objref, _VEK_Environment& env);
};

// Operations 0 to 10, the same in Scan and Scan2 but for the records of
// their generation. Result-bearing ones answer the service status.
template <class Self, class Settings, class Capabilities>
class _VEK_ScanProxy : public _VEK_Proxy<Self> {
 public:
  virtual void _set_userReadyToScan(uint32_t arg, _VEK_Environment& env);
  // The user-ready-to-scan state (USER_READY_IDLE, _WAIT or _START).
  virtual uint32_t _get_userReadyToScan(_VEK_Environment& env);
  virtual uint32_t Reserve(uint32_t* reservationId, uint32_t timeout, _VEK_Environment& env);
  virtual uint32_t Unreserve(uint32_t reservationId, _VEK_Environment& env);
  // The device answers with its own version of the ticket, read into `scanSettings`.
  virtual uint32_t SubmitJob(Settings& scanSettings, uint32_t* jobId, _VEK_Environment& env);
  virtual uint32_t GetCapabilities(Capabilities& scanCapabilities, _VEK_Environment& env);
  virtual uint32_t GetBufferInfo(Settings& scanSettings, uint32_t* pixelWidth, uint32_t* pixelHeight,
                                 uint32_t* bytesPerLine, _VEK_Environment& env);
  virtual uint32_t GetStatus(ScanStatus& scanStatus, _VEK_Environment& env);
  // One-way: no reply is read; the send lock is kept for the GIOP client's pause.
  virtual void CancelJob(uint32_t jobId, _VEK_Environment& env);
  virtual void StartPage(uint32_t jobId, _VEK_Environment& env);
  virtual uint32_t GetSpfFile(_Cindral_String& spfFile, uint32_t* encryption, _VEK_Environment& env);
};

class Scan : public _VEK_ScanProxy<Scan, ScanSettings, ScanCapabilities> {
 public:
  static constexpr const char* kRepositoryId = "IDL:Scan:1.0";

  Scan() = default;
  explicit Scan(const _Cindral_Object& obj) { refer_to(obj); }
  static Scan _narrow(_Cindral_Object& obj, _VEK_Environment& env) { return narrow_object(obj, env); }
};

class Scan2 : public _VEK_ScanProxy<Scan2, ScanSettings2, ScanCapabilities2> {
 public:
  static constexpr const char* kRepositoryId = "IDL:Scan2:1.0";

  virtual uint32_t QueryTMAOrientation(uint32_t reservationId, int32_t* tmaOrientation, _VEK_Environment& env);
};

class Scan2Ex : public _VEK_Proxy<Scan2Ex> {
 public:
  static constexpr const char* kRepositoryId = "IDL:Scan2Ex:1.0";

  virtual uint32_t GetCapabilitiesEx(ScanCapabilities2x& scanCapabilities2x, _VEK_Environment& env);
  virtual uint32_t GetRealignmentInfo(RealignmentInfo& realignmentInfo, _VEK_Environment& env);
  // The device answers with the next piece of the offsets, read into `realignmentData`.
  virtual uint32_t GetRealignmentData(RealignmentData& realignmentData, _VEK_Environment& env);
};
