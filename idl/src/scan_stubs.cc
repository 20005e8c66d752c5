// The stubs of Scan and Scan2: the same operations over the records of each
// generation, and Scan2's QueryTMAOrientation.
#include "scan/proxies.h"
#include "stub.h"

// The pattern of the stubs below: a static operation description, built on the first call and
// kept, an argument list sized for the operation, and a _VEK_Stub that is given the arguments and
// then sends. The number and order of the names, the list's size and the in, out and inout calls
// must agree with one another.
template <class Self, class Settings, class Capabilities>
void _VEK_ScanProxy<Self, Settings, Capabilities>::_set_userReadyToScan(uint32_t arg, _VEK_Environment& env) {
  static const _VEK_Operation op("_set_userReadyToScan", {"arg"});
  _VEK_FixedArgList<1> args;
  // The parameter itself is the storage that is sent, so its address has to stay valid until
  // invoke_void returns.
  _VEK_Stub(*this, op, args, env).in(&arg).invoke_void();
}

template <class Self, class Settings, class Capabilities>
uint32_t _VEK_ScanProxy<Self, Settings, Capabilities>::_get_userReadyToScan(_VEK_Environment& env) {
  // An attribute is read and written through operations with the prefixes _get_ and _set_, the
  // names GIOP uses for them.
  static const _VEK_Operation op("_get_userReadyToScan", {});
  _VEK_EmptyArgList args;
  // The result is the state, not a service status: 1 is USER_READY_IDLE here, not
  // SCAN_INVALID_PARAMETER.
  return _VEK_Stub(*this, op, args, env).invoke();
}

template <class Self, class Settings, class Capabilities>
uint32_t _VEK_ScanProxy<Self, Settings, Capabilities>::Reserve(uint32_t* reservationId, uint32_t timeout,
                                                               _VEK_Environment& env) {
  static const _VEK_Operation op("Reserve", {"reservationId", "timeout"});
  _VEK_FixedArgList<2> args;
  // Arguments follow the operation's order, not their direction, so the out reservationId precedes
  // the in timeout.
  return _VEK_Stub(*this, op, args, env).out(reservationId).in(&timeout).invoke();
}

template <class Self, class Settings, class Capabilities>
uint32_t _VEK_ScanProxy<Self, Settings, Capabilities>::Unreserve(uint32_t reservationId, _VEK_Environment& env) {
  static const _VEK_Operation op("Unreserve", {"reservationId"});
  _VEK_FixedArgList<1> args;
  return _VEK_Stub(*this, op, args, env).in(&reservationId).invoke();
}

template <class Self, class Settings, class Capabilities>
uint32_t _VEK_ScanProxy<Self, Settings, Capabilities>::SubmitJob(Settings& scanSettings, uint32_t* jobId,
                                                                 _VEK_Environment& env) {
  static const _VEK_Operation op("SubmitJob", {"scanSettings", "jobId"});
  _VEK_FixedArgList<2> args;
  // The reply overwrites the caller's ticket, so a caller that still needs its own values must
  // copy them first. After a failed call the ticket may be partly overwritten.
  return _VEK_Stub(*this, op, args, env).inout(scanSettings).out(jobId).invoke();
}

template <class Self, class Settings, class Capabilities>
uint32_t _VEK_ScanProxy<Self, Settings, Capabilities>::GetCapabilities(Capabilities& scanCapabilities,
                                                                       _VEK_Environment& env) {
  static const _VEK_Operation op("GetCapabilities", {"scanCapabilities"});
  _VEK_FixedArgList<1> args;
  return _VEK_Stub(*this, op, args, env).out(scanCapabilities).invoke();
}

template <class Self, class Settings, class Capabilities>
uint32_t _VEK_ScanProxy<Self, Settings, Capabilities>::GetBufferInfo(Settings& scanSettings, uint32_t* pixelWidth,
                                                                     uint32_t* pixelHeight, uint32_t* bytesPerLine,
                                                                     _VEK_Environment& env) {
  static const _VEK_Operation op("GetBufferInfo", {"scanSettings", "pixelWidth", "pixelHeight", "bytesPerLine"});
  _VEK_FixedArgList<4> args;
  // Asking for the buffer's size also rewrites the ticket, since it is inout here as in SubmitJob.
  // The three numbers belong to the ticket as it comes back.
  return _VEK_Stub(*this, op, args, env).inout(scanSettings).out(pixelWidth).out(pixelHeight).out(bytesPerLine).invoke();
}

template <class Self, class Settings, class Capabilities>
uint32_t _VEK_ScanProxy<Self, Settings, Capabilities>::GetStatus(ScanStatus& scanStatus, _VEK_Environment& env) {
  static const _VEK_Operation op("GetStatus", {"scanStatus"});
  _VEK_FixedArgList<1> args;
  return _VEK_Stub(*this, op, args, env).out(scanStatus).invoke();
}

template <class Self, class Settings, class Capabilities>
void _VEK_ScanProxy<Self, Settings, Capabilities>::CancelJob(uint32_t jobId, _VEK_Environment& env) {
  static const _VEK_Operation op("CancelJob", {"jobId"});
  _VEK_FixedArgList<1> args;
  // Returning says only that the sending is over, not that the device has cancelled anything;
  // there is no status, and a failure to send shows in env alone.
  _VEK_Stub(*this, op, args, env).in(&jobId).send_oneway();
}

template <class Self, class Settings, class Capabilities>
void _VEK_ScanProxy<Self, Settings, Capabilities>::StartPage(uint32_t jobId, _VEK_Environment& env) {
  static const _VEK_Operation op("StartPage", {"jobId"});
  _VEK_FixedArgList<1> args;
  // One-way like CancelJob, so a refusal by the device can't be seen here.
  _VEK_Stub(*this, op, args, env).in(&jobId).send_oneway();
}

template <class Self, class Settings, class Capabilities>
uint32_t _VEK_ScanProxy<Self, Settings, Capabilities>::GetSpfFile(_Cindral_String& spfFile, uint32_t* encryption,
                                                                  _VEK_Environment& env) {
  static const _VEK_Operation op("GetSpfFile", {"spfFile", "encryption"});
  _VEK_FixedArgList<2> args;
  // The status tells whether the call worked, and encryption how to take the file; compare it with
  // SPF_NOT_ENCRYPTED before reading spfFile as plain text.
  return _VEK_Stub(*this, op, args, env).out(spfFile).out(encryption).invoke();
}

// These must stay below the member definitions, as an explicit instantiation covers only the
// bodies already seen. Other sources see just the declarations and link to what is produced here.
template class _VEK_ScanProxy<Scan, ScanSettings, ScanCapabilities>;
template class _VEK_ScanProxy<Scan2, ScanSettings2, ScanCapabilities2>;

uint32_t Scan2::QueryTMAOrientation(uint32_t reservationId, int32_t* tmaOrientation, _VEK_Environment& env) {
  static const _VEK_Operation op("QueryTMAOrientation", {"reservationId", "tmaOrientation"});
  _VEK_FixedArgList<2> args;
  // The out long is signed and separate from the returned status. TMA_UNPLUGGED, for one, arrives
  // as -3 through tmaOrientation, so both have to be tested.
  return _VEK_Stub(*this, op, args, env).in(&reservationId).out(tmaOrientation).invoke();
}

uint32_t Scan2Ex::GetCapabilitiesEx(ScanCapabilities2x& scanCapabilities2x, _VEK_Environment& env) {
  static const _VEK_Operation op("GetCapabilitiesEx", {"scanCapabilities2x"});
  _VEK_FixedArgList<1> args;
  // Read straight into the caller's record, nested sequences included; use it only when the result
  // is SCAN_SUCCESS.
  return _VEK_Stub(*this, op, args, env).out(scanCapabilities2x).invoke();
}

uint32_t Scan2Ex::GetRealignmentInfo(RealignmentInfo& realignmentInfo, _VEK_Environment& env) {
  static const _VEK_Operation op("GetRealignmentInfo", {"realignmentInfo"});
  _VEK_FixedArgList<1> args;
  return _VEK_Stub(*this, op, args, env).out(realignmentInfo).invoke();
}

uint32_t Scan2Ex::GetRealignmentData(RealignmentData& realignmentData, _VEK_Environment& env) {
  static const _VEK_Operation op("GetRealignmentData", {"realignmentData"});
  _VEK_FixedArgList<1> args;
  // The record is question and answer in one: cancel, offset_read and the rest go out with their
  // present values, then the reply replaces them. A caller fetching piece after piece must copy
  // the offsets out before it calls again.
  return _VEK_Stub(*this, op, args, env).inout(realignmentData).invoke();
}
