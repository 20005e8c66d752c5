// Request invocation: binding on first use, the failures it records, and the
// one retry on a fresh binding that only a request never sent whole gets.
#include "cindral/object.h"
#include "cindral/vek_env.h"
#include "fake_transport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The order of the members matters. log_ is built before the transport that records into it, and
// it is destroyed after registration_, which owns that transport.
class Invoke : public ::testing::Test {
 protected:
  Invoke() : transport_(new FakeTransport("FAKE1.0", log_)), registration_(transport_) {}

  FakeLog log_;
  FakeTransport* transport_;  // owned by the registration
  _Cindral_Transport_Registration registration_;
  _VEK_Environment env_;
};

// Gives the pending exception as a system exception. The result is a borrowed pointer, to be read
// before the next call through env, and tests check it for null first.
const _Cindral_SystemException* pending_system(_VEK_Environment& env) {
  return _Cindral_SystemException::_narrow(env.exception());
}

// Runs one request for each row against a scripted transport and compares the result, the pending
// exception, the calls made on each client and the binding left behind.
TEST_F(Invoke, OutcomesAndTheOneRetry) {
  constexpr int kNone = -1, kUser = -2;
  struct Row {
    const char* name;
    // The outcomes of successive invokes, used in order across clients; once the script has run
    // out, an invoke succeeds. So a single kNotSent means a first try that fails and a retry that
    // works.
    std::deque<Outcome> script;
    bool reachable;
    int32_t rebind;
    // True means that a reply came back, not that nothing went wrong: a reply that carries an
    // exception still gives true, with the exception pending.
    bool result;
    int kind;  // of the pending system exception; kNone: nothing pending; kUser: a user exception
    uint32_t completed;
    // {1, 1} stands for two clients invoked once each, where one client invoked twice would be
    // {2}. This is how a retry on a fresh binding is told from one on the old client.
    std::vector<int> invokes;  // per client made
    int rediscoveries;
    // A failure does not by itself undo the binding: after a request lost in MAYBE, the record
    // still holds client 0.
    int bound_to;  // the client the record holds afterwards (kNone: none)
  } rows[] = {
      {"success", {}, true, 1, true, kNone, 0, {1}, 0, 0},
      {"no transport binds: one round of rediscovery, then Transient", {}, false, 1, false,
       _Cindral_SystemException::kTransient, _Cindral_CompletionStatus::COMPLETED_NO, {}, 1, kNone},
      {"never sent (NO): retried once on a fresh binding, which keeps the new client",
       {Outcome::kNotSent}, true, 1, true, kNone, 0, {1, 1}, 0, 1},
      {"never sent twice: the retry's failure is the outcome",
       {Outcome::kNotSent, Outcome::kNotSent}, true, 1, false, _Cindral_SystemException::kCommunicationFailure,
       _Cindral_CompletionStatus::COMPLETED_NO, {1, 1}, 0, 1},
      {"never sent, rebinding not allowed: no retry", {Outcome::kNotSent}, true, 0, false,
       _Cindral_SystemException::kCommunicationFailure, _Cindral_CompletionStatus::COMPLETED_NO, {1}, 0, 0},
      {"written, then lost (MAYBE): final", {Outcome::kLostAfterSend}, true, 1, false,
       _Cindral_SystemException::kCommunicationFailure, _Cindral_CompletionStatus::COMPLETED_MAYBE, {1}, 0, 0},
      {"a system exception in a reply is final, whatever it says", {Outcome::kReplySystem}, true, 1, true,
       _Cindral_SystemException::kTransient, _Cindral_CompletionStatus::COMPLETED_NO, {1}, 0, 0},
      {"a user exception is final", {Outcome::kReplyUser}, true, 1, true, kUser, 0, {1}, 0, 0},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Assigned in place, since the transport goes on writing to this same object. It also starts
    // the numbering of clients at 0 again, which bound_to relies on.
    log_ = FakeLog();
    transport_->script = row.script;
    transport_->reachable = row.reachable;
    transport_->rediscoveries = 0;
    _Cindral_BindingPolicy::find(env_.call_info())->rebind = row.rebind;
    // A new record for each row, so that each starts unbound. The release gives up the creator's
    // reference; target holds its own, which keeps the raw record pointer usable for the checks
    // below.
    _Cindral_ObjectRecord* record = new_fake_record();
    const _VEK_Object target(record);
    record->release();
    static const _Cindral_String operation("SubmitJob");
    _VEK_EmptyArgList arguments;
    _VEK_Request request(&target, &operation, &arguments, &env_);

    // env_ is shared by all rows, so a row that expects nothing pending also relies on invoke
    // clearing the exception of the row before.
    EXPECT_EQ(request.invoke(), row.result);
    EXPECT_EQ(log_.invokes, row.invokes);
    EXPECT_EQ(transport_->rediscoveries, row.rediscoveries);
    const _Cindral_SystemException* failure = pending_system(env_);
    if (row.kind == kUser) {
      const auto* user = cindral_cast<_Cindral_ExceptionBase>(env_.exception());
      ASSERT_NE(user, nullptr);
      EXPECT_EQ(user->exception_category(), _Cindral_ExceptionBase::kUser);
    } else if (row.kind == kNone) {
      EXPECT_FALSE(env_.has_exception());
    } else {
      ASSERT_NE(failure, nullptr);
      EXPECT_EQ(failure->kind(), row.kind);
      EXPECT_EQ(failure->completed(), row.completed);
    }
    // For the row retried with success, client 0 fails unsent, the record is bound again and
    // client 1 succeeds; the record must then hold client 1.
    const _Cindral_ClientRef bound = record->bound_client();
    if (row.bound_to == kNone) {
      EXPECT_TRUE(bound.is_null());
      EXPECT_EQ(target.bound_listen_point().get(), nullptr);
    } else {
      ASSERT_FALSE(bound.is_null());
      auto* client = static_cast<FakeClient*>(bound.get());
      EXPECT_EQ(client->index(), row.bound_to);
      EXPECT_EQ(client->listening_point(), target.bound_listen_point().get()) << "the data channel follows";
    }
  }
}

// A nil reference is turned down before binding, so the transport sees neither a bind nor a new
// client.
TEST_F(Invoke, ANilTargetFailsWithoutAskingAnyTransport) {
  const _VEK_Object nil;
  static const _Cindral_String operation("GetStatus");
  _VEK_EmptyArgList arguments;
  _VEK_Request request(&nil, &operation, &arguments, &env_);
  EXPECT_FALSE(request.invoke());
  const _Cindral_SystemException* failure = pending_system(env_);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->kind(), _Cindral_SystemException::kInvalidObjRef);
  EXPECT_EQ(failure->minor(), 0u);
  // The status is MAYBE even though no request went out, so it cannot be read here as a sign that
  // something was sent.
  EXPECT_EQ(failure->completed(), uint32_t(_Cindral_CompletionStatus::COMPLETED_MAYBE));
  EXPECT_EQ(transport_->binds, 0);
  EXPECT_EQ(log_.clients_made, 0);
}

TEST_F(Invoke, LaterCallsUseTheBoundClientAndStartClean) {
  _Cindral_ObjectRecord* record = new_fake_record();
  const _VEK_Object target(record);
  record->release();
  EXPECT_EQ(target.bound_listen_point().get(), nullptr) << "not bound before its first call";
  static const _Cindral_String operation("GetStatus");
  _VEK_EmptyArgList arguments;
  _Cindral_SystemException stale(_Cindral_SystemException::kInternal);
  // An exception is pending before the first call, so that finding none afterwards proves it was
  // cleared and not merely absent.
  env_.set_exception(&stale, CINDRAL_COPY);
  for (int call = 0; call < 3; ++call) {
    _VEK_Request request(&target, &operation, &arguments, &env_);
    EXPECT_TRUE(request.invoke());
    EXPECT_FALSE(env_.has_exception()) << "every call clears what the last one left";
  }
  EXPECT_EQ(transport_->binds, 1);
  // One client invoked three times; a new binding for each call would have given {1, 1, 1}.
  EXPECT_EQ(log_.invokes, std::vector<int>{3});
  EXPECT_NE(target.bound_listen_point().get(), nullptr);
}

TEST_F(Invoke, OnewayLeavesTheFlagAsItFoundIt) {
  _Cindral_ObjectRecord* record = new_fake_record();
  const _VEK_Object target(record);
  record->release();
  static const _Cindral_String operation("StartPage");
  _VEK_EmptyArgList arguments;
  // Both values are needed: starting from 0 catches a flag left set after the call, and starting
  // from 1 catches one that is simply cleared.
  for (int32_t before : {0, 1}) {
    _Cindral_CallDuration::find(env_.call_info())->oneway = before;
    _VEK_Request request(&target, &operation, &arguments, &env_);
    request.invoke_oneway();
    EXPECT_EQ(_Cindral_CallDuration::is_oneway(env_.call_info()), before);
  }
  EXPECT_FALSE(env_.has_exception());
}

// _is_a goes out as the "_is_a" request with the interface's repository id
// and answers the boolean of the reply.
TEST_F(Invoke, IsARequestCarriesTheRepositoryId) {
  _Cindral_ObjectRecord* record = new_fake_record();
  _Cindral_Object target(record);
  record->release();
  _Cindral_IDL_ObjrefType scan2(_Cindral_String("IDL:Scan2:1.0"), _Cindral_String(""), 0);
  EXPECT_EQ(target._is_a(_Cindral_TypeRef(&scan2), env_.call_info()), 1);
  EXPECT_EQ(log_.operations, std::vector<std::string>{"_is_a"});
  // The handle from bound_client ends with this statement. The pointer stays good because the
  // record keeps the client and target keeps the record.
  const auto* client = static_cast<FakeClient*>(record->bound_client().get());
  ASSERT_EQ(client->connection()->sent.size(), 1u);
  // The in argument only: the string with its count and no NUL.
  const Bytes expected{13, 0, 0, 0, 'I', 'D', 'L', ':', 'S', 'c', 'a', 'n', '2', ':', '1', '.', '0'};
  EXPECT_EQ(client->connection()->sent[0], expected);
}

TEST_F(Invoke, IsAOnANilReferenceReportsInvalidObjRef) {
  _Cindral_Object nil;
  // The 0 alone would read as a plain no; the exception is what shows that the question was never
  // answered.
  EXPECT_EQ(nil._is_a(_Cindral_Object::_type(), env_.call_info()), 0);
  const _Cindral_SystemException* failure = pending_system(env_);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->kind(), _Cindral_SystemException::kInvalidObjRef);
  EXPECT_EQ(failure->completed(), uint32_t(_Cindral_CompletionStatus::COMPLETED_MAYBE));
}

// A client that already holds a connection is what a rebinding drops: the
// profile it was kept in lets go of it.
TEST_F(Invoke, RebindingDropsTheClientKeptInTheOldProfile) {
  _Cindral_ObjectRecord* record = new_fake_record();
  _IOP_Profile profile = record->bound_profile();
  // The returned handle ends with this statement, so it adds nothing to the reference counts
  // checked below.
  ASSERT_FALSE(bind_object(record, env_.call_info()).is_null());
  profile = record->bound_profile();
  ASSERT_FALSE(profile.is_null());
  _Cindral_Transport_RPC_Client* first = profile->client().get();
  ASSERT_NE(first, nullptr);
  const _Cindral_ClientRef watch(first);
  // One reference is the profile's and one the watcher's. The watcher keeps the client alive
  // through the rebinding, so its count can still be read afterwards.
  EXPECT_EQ(first->references(), 2);
  ASSERT_FALSE(bind_object(record, env_.call_info()).is_null());
  EXPECT_EQ(first->references(), 1) << "only the watcher still holds it";
  EXPECT_NE(profile->client().get(), first);
  EXPECT_EQ(log_.clients_made, 2);
  // No object reference took over this record, so the test gives up the creator's reference
  // itself, once the last check is done.
  record->release();
}

}  // namespace
