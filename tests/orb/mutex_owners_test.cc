// Every owner of a broker mutex acts on a mutex the system could not make:
// it answers the failure its family answers for a resource it lacks, and
// nothing runs unguarded, crashes or hangs.
#include "fake_transport.h"
#include "failing_mutex.h"
#include "fresh_process.h"

#include "cindral/vek_env.h"
#include "cindral/vek_orb.h"
#include "giop/client.h"
#include "iiop/connection_table.h"
#include "iiop/profile.h"
#include "os/mutex.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Kind = _Cindral_SystemException::Kind;

// Writes nothing once closed, as the transports' connections do.
class WireConnection : public FakeConnection {
 public:
  CDR::OutStream* new_out_stream() override { return closed() ? nullptr : FakeConnection::new_out_stream(); }
};

const IIOP::ListenPoint kPeer{_Cindral_String("127.0.0.7"), 7};
const IIOP::ListenPoint kNewPeer{_Cindral_String("127.0.0.7"), 8};  // no entry yet

// A reference to an object at kPeer (the caller owns one reference).
_Cindral_ObjectRecord* new_peer_record() {
  _IOP_ProfileList profiles;
  profiles.push_back(
      _IOP_Profile::adopt(_IIOP_Profile::with_keys(kPeer, _Cindral_String("scansim"), _Cindral_String("Device"))));
  return find_or_create_object_record(_Cindral_String("IDL:Device:1.0"), profiles);
}

// Makes a connection and a client on it, then calls through them: whether
// the call was refused before anything was written (CommunicationFailure,
// completed NO). A call that goes out is written, then fails its read.
bool CallRefusedUnsent(_Cindral_ObjectRecord* record) {
  WireConnection* connection = new WireConnection;  // the client holds it
  GIOP_Transport::Client* client = new GIOP_Transport::Client(connection);
  test_support::StopFailingMutexCreation();
  const _VEK_Object target(record);
  _VEK_Environment env;
  const _Cindral_String operation("_is_a");
  _VEK_EmptyArgList arguments;
  _Cindral_Request::Body body(target, operation, &arguments, env.call_info());
  const bool invoked = client->invoke(body);
  const auto* failure = _Cindral_SystemException::_narrow(env.exception());
  const bool refused = !invoked && failure != nullptr && failure->kind() == Kind::kCommunicationFailure &&
                       failure->completed() == _Cindral_CompletionStatus::COMPLETED_NO && connection->sent.empty();
  client->release();  // and with it the connection
  return refused;
}

// Whether an entry for a new peer could not be made, and none was left behind.
bool EntryRefused() {
  const size_t before = IIOP::ConnectionEntry::table_size();
  _IIOP_Profile* profile = _IIOP_Profile::with_keys(kNewPeer, _Cindral_String("a"), _Cindral_String("b"));
  test_support::StopFailingMutexCreation();
  const bool refused = profile == nullptr && IIOP::ConnectionEntry::table_size() == before;
  _IOP_Profile::adopt(profile);  // let go of one that was made
  return refused;
}

bool CounterRefused() {
  _Cindral_Counter counter(5);
  test_support::StopFailingMutexCreation();
  int32_t value = -1;
  return !counter.next(&value) && value == -1;
}

struct Owner {
  const char* name;
  int made_first;  // mutexes made before the one that fails
  std::function<bool()> refused;
};

TEST(MutexOwners, AnOwnerWhoseMutexCannotBeMadeRefusesItsWork) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "mutex creation cannot be made to fail under ThreadSanitizer";
#endif
  _Cindral_ObjectRecord* record = new_peer_record();
  ASSERT_NE(record, nullptr);
  const auto call = [record] { return CallRefusedUnsent(record); };
  const Owner owners[] = {
      {"connection's send lock", 0, call},
      {"connection table entry's mutex", 0, EntryRefused},
      {"connection table entry's bind mutex", 1, EntryRefused},
      {"counter's mutex", 0, CounterRefused},
  };
  for (const Owner& owner : owners) {
    SCOPED_TRACE(owner.name);
    test_support::FailMutexCreation(owner.made_first);
    EXPECT_TRUE(owner.refused()) << "the failure was ignored";
    test_support::StopFailingMutexCreation();
    // With every mutex made, the same work is done.
    EXPECT_FALSE(owner.refused());
  }
  record->release();
}

// The process-wide mutexes are made once, on first use: one that could not
// be made refuses for the rest of the process. Each row runs in a fresh
// process, where the mutex is not made yet.
struct ProcessWideOwner {
  const char* name;
  std::function<bool()> refused;  // called with the next mutex failing
};

bool RecordRefused() {
  test_support::StopFailingMutexCreation();  // the record's profile comes first
  _IOP_ProfileList profiles;
  profiles.push_back(_IOP_Profile::adopt(new FakeProfile));  // makes the profile mutex
  test_support::FailMutexCreation();
  _Cindral_ObjectRecord* record = find_or_create_object_record(_Cindral_String("IDL:Scan2:1.0"), profiles);
  test_support::StopFailingMutexCreation();
  if (record != nullptr) record->release();
  return record == nullptr &&
         find_or_create_object_record(_Cindral_String("IDL:Scan2:1.0"), profiles) == nullptr;
}

bool ProfileRefused() {
  const uint8_t octets[] = {1, 2, 3};
  const _IOP_OctetSeq body(3, octets);
  const bool interned = !make_profile(0x7E57FFFF, body).is_null();
  test_support::StopFailingMutexCreation();
  return !interned && make_profile(0x7E57FFFF, body).is_null() && _IOP_Profile::adopt(new FakeProfile).is_null();
}

bool TransportRefused() {
  FakeLog log;
  FakeTransport transport("IIOP1.0", log);
  const bool registered = register_transport(&transport);
  test_support::StopFailingMutexCreation();
  int visited = 0;
  for_each_transport([&](_Cindral_Transport_Info&) { return ++visited, true; });
  return !registered && visited == 0 && !register_transport(&transport) && !unregister_transport(&transport);
}

bool InstanceIdRefused() {
  const bool none = _VEK_ORB::instance_id().is_null();
  test_support::StopFailingMutexCreation();
  _VEK_ORB::set_instance_id(_Cindral_String("orb"));
  return none && _VEK_ORB::instance_id().is_null() &&
         _VEK_ORB::resolve(_Cindral_String("orb"), _Cindral_String("x")).kind() == _Cindral_Location::kRemote;
}

bool DomainRefused() {
  const bool none = _VEK_ORB::default_domain().is_null();
  test_support::StopFailingMutexCreation();
  _VEK_ORB::store_domain(_Cindral_String("domain"));
  return none && _VEK_ORB::default_domain().is_null();
}

bool PropertyRefused() {
  _VEK_ORB::set_property("NX_DOMAIN", "domain");
  test_support::StopFailingMutexCreation();
  return !_VEK_ORB::property("NX_DOMAIN").has_value();
}

const ProcessWideOwner kProcessWide[] = {
    {"object-record mutex", RecordRefused},     {"profile mutex", ProfileRefused},
    {"transport registry mutex", TransportRefused}, {"instance id mutex", InstanceIdRefused},
    {"domain mutex", DomainRefused},            {"property list mutex", PropertyRefused},
};

TEST(MutexOwners, AProcessWideMutexThatCannotBeMadeRefusesForGood) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "mutex creation cannot be made to fail under ThreadSanitizer";
#endif
  // Only the fresh processes in the loop: code before a row runs again in each.
  for (const ProcessWideOwner& owner : kProcessWide) {
    SCOPED_TRACE(owner.name);
    EXPECT_IN_FRESH_PROCESS([&] {
      test_support::FailMutexCreation();
      EXPECT_TRUE(owner.refused()) << owner.name << ": the failure was ignored";
    });
  }
}

}  // namespace
