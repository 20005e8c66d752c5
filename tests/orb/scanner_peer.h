// The broker, started once per test process, against a simulated scanner on
// loopback: bootstrap, references to its objects, and a few calls of its
// scan service built the way the stubs build them.
#pragma once
#include "broker_once.h"
#include "cindral/arg_list.h"
#include "cindral/idl_types.h"
#include "cindral/request.h"
#include "cindral/system_exception.h"
#include "cindral/type_ref.h"
#include "cindral/vek_env.h"
#include "cindral/vek_orb.h"
#include "giop/client.h"
#include "iiop/bootstrap.h"
#include "iiop/streams.h"
#include "sim/scanner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

// The kind of the environment's pending system exception, or -1.
inline int32_t PendingKind(_VEK_Environment& env) {
  const _Cindral_SystemException* failure = _Cindral_SystemException::_narrow(env.exception());
  return failure != nullptr ? failure->kind() : -1;
}

class ScannerPeer : public ::testing::Test {
 protected:
  static constexpr uint32_t kQuickPauseMs = 20;
  static constexpr uint32_t kReadTimeoutMs = 3000;

  static void SetUpTestSuite() { StartBrokerOnce(); }

  void SetUp() override {
    GIOP_Transport::set_oneway_pause_ms(kQuickPauseMs);
    IIOP_Transport::set_read_timeout_ms(kReadTimeoutMs);
    Start(sim::Config());
  }
  void TearDown() override {
    scanner_.reset();
    GIOP_Transport::set_oneway_pause_ms(GIOP_Transport::kDefaultOnewayPauseMs);
    IIOP_Transport::set_read_timeout_ms(IIOP_Transport::kDefaultReadTimeoutMs);
    unsetenv("SCANLINK_BOOTSTRAP_PORT");
  }

  // A scanner of this configuration in place of the one running.
  void Start(sim::Config config) {
    scanner_.reset();
    config.read_timeout_ms = 1000;
    scanner_ = std::make_unique<sim::Scanner>(std::move(config));
    ASSERT_TRUE(scanner_->start());
    setenv("SCANLINK_BOOTSTRAP_PORT", std::to_string(scanner_->bootstrap_port()).c_str(), 1);
  }

  // The Device reference through the bootstrap.
  _VEK_Object Bootstrap() {
    _VEK_Environment env;
    _VEK_Object device;
    IIOP::GetObjectReference("127.0.0.1", device, &env);
    EXPECT_FALSE(env.has_exception());
    EXPECT_FALSE(device.is_null());
    return device;
  }

  // The reference of one of the scanner's objects, as its own IOR text says.
  _VEK_Object Object(const std::string& name) {
    const std::string text = sim::IorToText(scanner_->object_ior(name));
    _VEK_Environment env;
    _VEK_Object object = _VEK_ORB::string_to_object(text.c_str(), int32_t(text.size()), &env);
    EXPECT_FALSE(env.has_exception());
    return object;
  }

  // _is_a of the interface with this repository id.
  static int32_t IsA(const _VEK_Object& target, const char* repository_id, _VEK_Environment& env) {
    _Cindral_IDL_ObjrefType interface(_Cindral_String(repository_id), _Cindral_String(""), 0);
    _VEK_Object copy = target;
    return copy._is_a(_Cindral_TypeRef(&interface), env.call_info());
  }

  // Scan::Reserve: an unsigned long in; the result and the reservation out.
  struct Reservation {
    bool invoked = false;
    uint32_t result = 0xFFFFFFFF;
    uint32_t reservation = 0;
  };
  static Reservation Reserve(const _VEK_Object& target, _VEK_Environment& env) {
    Reservation out;
    uint32_t flags = 0;
    _VEK_FixedArgList<2> args;
    args.element(0)->set(_Cindral_String("flags"), CINDRAL_ARG_IN, _Cindral_ValueHolder::from_ulong(&flags),
                         CINDRAL_BORROW);
    args.element(1)->set(_Cindral_String("reservation"), CINDRAL_ARG_OUT,
                         _Cindral_ValueHolder::from_ulong(&out.reservation), CINDRAL_BORROW);
    args.result_element().set_value(CINDRAL_ARG_OUT, _Cindral_ValueHolder::from_ulong(&out.result),
                                    CINDRAL_BORROW);
    const _Cindral_String operation("Reserve");
    _VEK_Request request(&target, &operation, &args, &env);
    out.invoked = request.invoke();
    return out;
  }

  // Scan::CancelJob, one-way: an unsigned long in, nothing back.
  static void CancelJob(const _VEK_Object& target, uint32_t job, _VEK_Environment& env) {
    _VEK_FixedArgList<1> args;
    args.element(0)->set(_Cindral_String("jobId"), CINDRAL_ARG_IN, _Cindral_ValueHolder::from_ulong(&job),
                         CINDRAL_BORROW);
    const _Cindral_String operation("CancelJob");
    _VEK_Request request(&target, &operation, &args, &env);
    request.invoke_oneway();
  }

  std::unique_ptr<sim::Scanner> scanner_;
};
